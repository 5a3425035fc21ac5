"""The source movies of the acceptance run: the four kinds in the variations outside
authoring tools produce (resource at the front or the end, several media-data atoms,
chunks of several samples out of time order, other time scales, 64-bit offsets,
version-1 headers, a compressed resource, user data, unknown atoms, sound, hot spots)."""
import os
import subprocess
import tempfile

import movwrite as w

TILE_W, TILE_H = 64, 48


def jpeg_frames(count, width, height, pattern):
    """count distinct baseline JPEG images made by ffmpeg."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i',
                        '%s=size=%dx%d:rate=10' % (pattern, width, height), '-frames:v', str(count),
                        '-pix_fmt', 'yuvj420p', '-q:v', '4', '-f', 'image2',
                        os.path.join(tmp, 'f%03d.jpg')], check=True)
        out = []
        for i in range(1, count + 1):
            with open(os.path.join(tmp, 'f%03d.jpg' % i), 'rb') as fp:
                out.append(fp.read())
        return out


def hot_tiles(count, width, height):
    """8-bit uncompressed tiles whose pixels are hot-spot numbers."""
    return [bytes(((x // 16 + y // 12 + i) % 3) for y in range(height) for x in range(width))
            for i in range(count)]


def pcm_frames(count, seed):
    """One 16-bit mono PCM frame per sample, a different tone per seed."""
    return [w.s16((i * 37 * seed) % 20000 - 10000) for i in range(count)]


def seconds(ts, tenths):
    return ts * tenths // 10


class Fixture:
    def __init__(self, name, kind, movie, again=False):
        self.name, self.kind, self.movie = name, kind, movie
        self.again = again  # also flatten the flattened movie once more


def world_and_node(node_type, node_sample, node_desc, duration_s10, ts_world, ts_node, ids=(1, 2),
                   tref=None, world_enabled=True):
    world = w.Track(ids[0], b'pnvx', [w.node_info_container(node_type)], [seconds(ts_world, duration_s10)],
                    w.atom_entry(b'pnvx', w.world_container(node_type)), timescale=ts_world,
                    enabled=world_enabled, name='world')
    node = w.Track(ids[1], node_type, [node_sample], [seconds(ts_node, duration_s10)], node_desc,
                   timescale=ts_node, tref=tref, name='node')
    return world, node


def pano_v2(name, tiles_across=8, tiles_down=1, ptype=b'hcyl', pan=(0.0, 360.0), default_pan=180.0,
            ts=(600, 600, 600), hot=False, sound=None, image_index=1, root_tref=False, per_chunk=1,
            track_udta=False, unknown=False, movie_kw=None, hot_unnamed=False, two_descriptions=False,
            reverse_tracks=False, again=False, tilt=(-45.0, 45.0)):
    n = tiles_across * tiles_down
    ts_world, ts_node, ts_image = ts
    tiles = jpeg_frames(n, TILE_W, TILE_H, 'testsrc2')
    image_id, hot_id, sound_id, spare_id = 3, 4, 5, 6
    imgt = [image_id] if image_index == 1 else [spare_id, image_id]
    tref = [(b'imgt', imgt)] + ([(b'hott', [hot_id])] if hot else [])
    width, height = TILE_W * tiles_across, TILE_H * tiles_down
    rec = w.pdat(image_index, 1 if hot and not hot_unnamed else 0, pan, default_pan, width, height, tiles_across, tiles_down,
                 ptype, (width, height, tiles_across, tiles_down) if hot else None, tilt=tilt)
    atoms = [w.qt_atom(b'pdat', 1, rec)]
    if root_tref:  # an earlier track-reference array the exporter replaces
        atoms = [w.qt_atom(b'tref', 1, w.vr_track_ref(b'imgt', 1, 0x4000)), atoms[0],
                 w.qt_atom(b'tref', 2, w.vr_track_ref(b'imgt', 1, 0x2000))]
    node_sample = w.qt_container(atoms)
    world, node = world_and_node(b'pano', node_sample, w.atom_entry(b'pano', b''), n, ts_world, ts_node, tref=tref)
    d = seconds(ts_image, 1)
    image = w.Track(image_id, b'vide', tiles, [d] * n,
                    w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'),
                    timescale=ts_image, enabled=False, width=TILE_W, height=TILE_H, per_chunk=per_chunk,
                    udta=[(b'name', b'tiles')] if track_udta else None, extra_trak=unknown, extra_stbl=unknown,
                    second_description=w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'JPEG again')
                    if two_descriptions else None, stss=two_descriptions)
    tracks = [world, node, image]
    if hot:
        tracks.append(w.Track(hot_id, b'vide', hot_tiles(n, TILE_W, TILE_H), [d] * n,
                              w.image_description(b'raw ', TILE_W, TILE_H, 8, 'None'), timescale=ts_image,
                              enabled=False, width=TILE_W, height=TILE_H, per_chunk=per_chunk))
    if sound:
        frames = 800 * n
        tracks.append(w.Track(sound_id, b'soun', pcm_frames(frames, 1),
                              [1] * frames, w.sound_description(sound, 1, 16, 8000), timescale=8000,
                              per_chunk=frames // 4, constant_size=2,
                              udta=[(b'name', b'voice')] if track_udta else None))
    if image_index != 1:  # a second picture track the node also names, copied whole
        spare = jpeg_frames(1, TILE_W, TILE_H, 'rgbtestsrc')
        tracks.append(w.Track(spare_id, b'vide', spare, [seconds(ts_image, n)],
                              w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'),
                              timescale=ts_image, enabled=False, width=TILE_W, height=TILE_H))
    if reverse_tracks:
        tracks.reverse()
    return Fixture(name, 'vrp2', w.Movie(tracks, **(movie_kw or {})), again=again)


def object_v2(name, columns=12, rows=3, states=1, default_state=1, frames=1, ts=(600, 600, 600),
              pan=(0.0, 360.0), default_pan=0.0, tilt=(-45.0, 45.0), default_tilt=0.0, hot=False,
              per_chunk=1, imtr=False, movie_kw=None, two_descriptions=False):
    ts_world, ts_node, ts_image = ts
    views = columns * rows * states
    frame_s10 = 1  # one tenth of a second per animation frame
    view_movie = (movie_kw or {}).get('timescale', 600) * frame_s10 * frames // 10
    pictures = jpeg_frames(views * frames, TILE_W, TILE_H, 'testsrc2')
    image_id, hot_id, spare_id = 3, 4, 5
    rec = w.obji(states, default_state, view_movie, columns, rows, pan, default_pan, tilt, default_tilt)
    atoms = [w.qt_atom(b'obji', 1, rec)]
    if imtr:  # two image references: the record names the second
        tref = [(b'imgt', [spare_id, image_id])]
        atoms.append(w.qt_atom(b'imtr', 1, w.vr_track_ref(b'imgt', 2)))
    else:
        tref = [(b'imgt', [image_id])]
    if hot and imtr:  # two hot-spot references too: the record names the second
        tref.append((b'hott', [spare_id, hot_id]))
        atoms.append(w.qt_atom(b'hstr', 1, w.vr_track_ref(b'hott', 2)))
    elif hot:
        tref.append((b'hott', [hot_id]))
    total_s10 = views * frames * frame_s10
    world, node = world_and_node(b'obje', w.qt_container(atoms), w.atom_entry(b'obje', b''), total_s10,
                                 ts_world, ts_node, tref=tref)
    d = seconds(ts_image, frame_s10)
    image = w.Track(image_id, b'vide', pictures, [d] * len(pictures),
                    w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'), timescale=ts_image,
                    enabled=True, width=TILE_W, height=TILE_H, per_chunk=per_chunk,
                    second_description=w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'JPEG again')
                    if two_descriptions else None, stss=two_descriptions)
    tracks = [world, node, image]
    if hot:
        tracks.append(w.Track(hot_id, b'vide', hot_tiles(views, TILE_W, TILE_H), [d * frames] * views,
                              w.image_description(b'raw ', TILE_W, TILE_H, 8, 'None'), timescale=ts_image,
                              enabled=False, width=TILE_W, height=TILE_H, per_chunk=per_chunk))
    if imtr:
        spare = jpeg_frames(1, TILE_W, TILE_H, 'rgbtestsrc')
        tracks.append(w.Track(spare_id, b'vide', spare, [seconds(ts_image, total_s10)],
                              w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'),
                              timescale=ts_image, enabled=False, width=TILE_W, height=TILE_H))
    return Fixture(name, 'vro2', w.Movie(tracks, **(movie_kw or {})))


def pano_v1(name, tiles=8, pan=(0.0, 360.0), default_pan=180.0, ts=(600, 600), hot=False, sound=None,
            ids=(1, 2, 3, 4), per_chunk=1, movie_kw=None, unknown=False, stale_hot=0, sample_extra=b'',
            again=False):
    pano_id, scene_id, hot_id, sound_id = ids
    ts_pano, ts_scene = ts
    desc = w.pano_description_v1(scene_id, hot_id if hot else stale_hot, pan, TILE_W, TILE_H * tiles, tiles,
                                 tiles if hot else 0)
    pano = w.Track(pano_id, b'STpn', [w.pano_sample_v1(default_pan, sample_extra)], [seconds(ts_pano, tiles)], desc,
                   timescale=ts_pano, name='panorama')
    d = seconds(ts_scene, 1)
    scene = w.Track(scene_id, b'vide', jpeg_frames(tiles, TILE_W, TILE_H, 'testsrc2'), [d] * tiles,
                    w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'), timescale=ts_scene,
                    enabled=False, width=TILE_W, height=TILE_H, per_chunk=per_chunk,
                    extra_trak=unknown, extra_stbl=unknown, udta=[(b'name', b'scene')] if unknown else None)
    tracks = [pano, scene]
    if hot:
        tracks.append(w.Track(hot_id, b'vide', hot_tiles(tiles, TILE_W, TILE_H), [d] * tiles,
                              w.image_description(b'raw ', TILE_W, TILE_H, 8, 'None'), timescale=ts_scene,
                              enabled=False, width=TILE_W, height=TILE_H, per_chunk=per_chunk))
    if sound:
        frames = 800 * tiles
        tracks.append(w.Track(sound_id, b'soun', pcm_frames(frames, 3), [1] * frames,
                              w.sound_description(sound, 1, 16, 8000), timescale=8000,
                              per_chunk=frames // 3, constant_size=2))
    tracks.sort(key=lambda t: t.tid)
    udta = [(b'ctyp', b'stpn'), (b'\xa9cmt', w.u16(5) + w.u16(0) + b'hello')]
    return Fixture(name, 'vrp1', w.Movie(tracks, udta=udta, **(movie_kw or {})), again=again)


def object_v1(name, columns=12, rows=3, frames=1, frame_duration=60, ts=600, pan=(0.0, 360.0),
              default_pan=0.0, tilt=(-45.0, 45.0), default_tilt=0.0, per_chunk=1, movie_kw=None):
    views = columns * rows
    pictures = jpeg_frames(views * frames, TILE_W, TILE_H, 'testsrc2')
    d = ts * frame_duration // (movie_kw or {}).get('timescale', 600)
    video = w.Track(1, b'vide', pictures, [d] * len(pictures),
                    w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'), timescale=ts,
                    width=TILE_W, height=TILE_H, per_chunk=per_chunk)
    udta = [(b'ctyp', b'stna'),
            (b'NAVG', w.navg(columns, rows, frames, frame_duration, pan, tilt, default_pan, default_tilt))]
    return Fixture(name, 'vro1', w.Movie([video], udta=udta, **(movie_kw or {})))


def all_fixtures():
    return [
        pano_v2('p2-plain'),
        pano_v2('p2-front-mdats', again=True, ts=(1000, 30, 30), hot=True, sound=b'twos', per_chunk=3, track_udta=True,
                unknown=True, default_pan=100.0,
                movie_kw=dict(moov_front=True, mdats=3, shuffle=True, co64=True, version1=True, ftyp=True)),
        pano_v2('p2-cmov-vcyl', tiles_across=1, tiles_down=6, ptype=b'vcyl', default_pan=300.0,
                ts=(600, 1000, 1000), sound=b'sowt', root_tref=True, per_chunk=2,
                movie_kw=dict(cmov=True, mdats=2, shuffle=True, seed=7)),
        pano_v2('p2-second-image-ref', image_index=2, reverse_tracks=True, pan=(-180.0, 180.0), default_pan=-170.0,
                per_chunk=4, movie_kw=dict(shuffle=True, seed=3)),
        object_v2('o2-plain'),
        object_v2('o2-states-anim', columns=6, rows=2, states=2, default_state=2, frames=2,
                  ts=(600, 1000, 1000), hot=True, per_chunk=4, default_pan=200.0, default_tilt=20.0,
                  movie_kw=dict(moov_front=True, mdats=2, shuffle=True, version1=True)),
        object_v2('o2-imtr', columns=3, rows=2, ts=(30, 30, 30), default_pan=250.0, imtr=True, hot=True, per_chunk=2,
                  movie_kw=dict(cmov=True, co64=True, shuffle=True, seed=5)),
        pano_v1('p1-plain'),
        pano_v1('p1-hot-sound', hot=True, sound=b'sowt', ids=(2, 5, 7, 3), ts=(1000, 30), default_pan=40.0,
                per_chunk=3, unknown=True,
                movie_kw=dict(moov_front=True, mdats=2, shuffle=True, co64=True, version1=True)),
        pano_v1('p1-cmov', tiles=5, pan=(0.0, 180.0), default_pan=170.0, per_chunk=2,
                movie_kw=dict(cmov=True, shuffle=True, seed=11)),
        pano_v2('p2-iso-hot-unnamed', hot=True, hot_unnamed=True, two_descriptions=True, per_chunk=2,
                default_pan=359.0, movie_kw=dict(iso_handlers=True, url_dref=True, mdat64=True, ctab=True,
                                                 shuffle=True, seed=13)),
        object_v2('o2-mixed-descriptions', columns=4, rows=1, two_descriptions=True, hot=True,
                  default_pan=90.0, movie_kw=dict(mdat64=True, iso_handlers=True, moov_front=True)),
        pano_v1('p1-stale-hot', tiles=4, stale_hot=9, ts=(30, 1000),
                movie_kw=dict(iso_handlers=True, url_dref=True, ctab=True, mdat64=True)),
        # a string table, then the preview picture of an earlier export
        pano_v1('p1-earlier-preview', again=True, tiles=3, default_pan=10.0,
                sample_extra=w.atom(b'strT', b'\0\x05Hall\0\0') + w.atom(b'cprl', b'\0' * 30)),
        # several rows of tiles: the default view's tiles first (docs/geometry.md)
        pano_v2('p2-two-rows-pan-90', tiles_across=8, tiles_down=2, default_pan=90.0, hot=True, ts=(600, 600, 30)),
        pano_v2('p2-vcyl-4x4-partial', tiles_across=4, tiles_down=4, ptype=b'vcyl', pan=(20.0, 320.0),
                default_pan=158.0, per_chunk=3),
        pano_v2('p2-lower-sphere-8x4', tiles_across=8, tiles_down=4, tilt=(-60.0, 11.0), default_pan=300.0),
        pano_v2('p2-no-edits-3000', hot=True, sound=b'twos', per_chunk=2,
                movie_kw=dict(timescale=3000, no_edits=True, sound_v1=True)),
        object_v2('o2-no-edits-3000', columns=5, rows=3, ts=(1000, 1000, 30), default_tilt=-44.0,
                  movie_kw=dict(timescale=3000, no_edits=True)),
        object_v1('o1-plain'),
        # few chunks of many views: the flattened resource outgrows the first reserve
        object_v1('o1-grown-resource', columns=24, rows=6, per_chunk=144, default_pan=100.0),
        object_v1('o1-anim', columns=8, rows=2, frames=3, frame_duration=30, ts=1000, default_pan=190.0,
                  default_tilt=-30.0, per_chunk=2,
                  movie_kw=dict(moov_front=True, mdats=2, shuffle=True, version1=True)),
        object_v1('o1-ctab-url', columns=5, rows=2, default_tilt=44.0, movie_kw=dict(url_dref=True, ctab=True)),
        object_v1('o1-cmov-3cols', columns=3, rows=1, ts=30, default_pan=359.0, per_chunk=3,
                  movie_kw=dict(cmov=True, co64=True, shuffle=True, seed=2)),
    ]
