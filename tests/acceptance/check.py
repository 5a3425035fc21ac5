"""Checks a flattened movie against its source, reading both files independently."""
import json
import struct
import subprocess

import order
from movread import MovieFile, be, qt_children, qt_leaf


class Problems(list):
    def expect(self, ok, message):
        if not ok:
            self.append(message)
        return ok


def s32(b, off): return struct.unpack('>i', b[off:off + 4])[0]
def s16(b, off): return struct.unpack('>h', b[off:off + 2])[0]
def f32(b, off): return struct.unpack('>f', b[off:off + 4])[0]
def fixed(b, off): return s32(b, off) / 65536.0


def first_of_type(mov, media_type):
    for t in mov.tracks:
        if t.media_type == media_type:
            return t
    return None


def referenced(mov, track, kind, index):
    ids = mov.tref(track, kind)
    if 1 <= index <= len(ids) and ids[index - 1]:
        return mov.track(ids[index - 1])
    return None


def times(t):
    return [s.track_time for s in t.samples]


def movie_durations(mov, t):
    """Sample durations in the movie's time scale, rounded up."""
    return [-(-s.duration * mov.timescale // t.media_timescale) for s in t.samples]


def analyse(mov, kind):
    """Roles of the VR tracks and the placement order [(role, 1-based sample)] of their samples."""
    roles, layout = {}, []

    def seq(role, numbers=None):
        t = roles[role]
        for i in numbers or range(1, len(t.samples) + 1):
            layout.append((role, i))
    if kind == 'vrp2':
        roles['world'], roles['node'] = first_of_type(mov, b'pnvx'), first_of_type(mov, b'pano')
        rec = qt_leaf(mov.data(roles['node'].samples[0]), b'pdat')
        roles['image'] = referenced(mov, roles['node'], b'imgt', be(rec, 4, 4))
        hot_index = be(rec, 8, 4)
        if mov.tref(roles['node'], b'hott') and hot_index:
            hot = referenced(mov, roles['node'], b'hott', hot_index)
            if hot:
                roles['hot'] = hot
        pan = (f32(rec, 12), f32(rec, 16), f32(rec, 36))
        kind4 = rec[76:80]
        rotated = kind4 == b'vcyl' or (kind4 == b'\0\0\0\0' and not be(rec, 72, 4) & 1)

        def grid(across, down):
            return order.Panorama(f32(rec, 12), f32(rec, 16), f32(rec, 20), f32(rec, 24), f32(rec, 28), f32(rec, 32),
                                  f32(rec, 36), f32(rec, 40), f32(rec, 44), be(rec, 48, 4), be(rec, 52, 4),
                                  across, down, rotated)
        grids = {'image': grid(s16(rec, 56), s16(rec, 58)),
                 'hot': grid(s16(rec, 68) or s16(rec, 56), s16(rec, 70) or s16(rec, 58))}
        seq('world'), seq('node')
        layout.append(('preview', 1))
        for role in ('hot', 'image'):
            if role in roles:
                seq(role, order.panorama_tile_order(grids[role], pan, len(roles[role].samples)))
    elif kind == 'vrp1':
        pano = roles['pano'] = first_of_type(mov, b'STpn')
        desc, data = pano.stsd[0], mov.data(pano.samples[0])
        roles['scene'] = mov.track(be(desc, 20, 4))
        if be(desc, 52, 4) and mov.track(be(desc, 52, 4)):
            roles['hot'] = mov.track(be(desc, 52, 4))
        pan = (float(s32(desc, 92)), float(s32(desc, 96)), float(s32(data, 12)))

        def grid(across, down):
            return order.Panorama(fixed(desc, 92), fixed(desc, 96), fixed(desc, 104), fixed(desc, 100),
                                  fixed(desc, 108), fixed(desc, 112), fixed(data, 12), fixed(data, 16),
                                  fixed(data, 20), be(desc, 116, 4), be(desc, 120, 4), across, down, True)
        grids = {'scene': grid(s16(desc, 130), s16(desc, 132)),
                 'hot': grid(s16(desc, 146) or s16(desc, 130), s16(desc, 148) or s16(desc, 132))}
        seq('pano')
        for role in ('hot', 'scene'):
            if role in roles:
                seq(role, order.panorama_tile_order(grids[role], pan, len(roles[role].samples)))
    elif kind == 'vro2':
        roles['world'], roles['node'] = first_of_type(mov, b'pnvx'), first_of_type(mov, b'obje')
        node_data = mov.data(roles['node'].samples[0])
        rec = qt_leaf(node_data, b'obji')

        def pick(kind4, record):
            if len(mov.tref(roles['node'], kind4)) == 1:
                return referenced(mov, roles['node'], kind4, 1)
            r = qt_leaf(node_data, record)
            return referenced(mov, roles['node'], r[0:4], be(r, 6, 4)) if r else None
        roles['image'] = pick(b'imgt', b'imtr')
        hot = pick(b'hott', b'hstr')
        if hot:
            roles['hot'] = hot
        seq('world'), seq('node')
        if 'hot' in roles:
            seq('hot')
        seq('image', order.object_order(
            times(roles['image']), s32(rec, 20), s32(rec, 16), s32(rec, 12), be(rec, 6, 2), be(rec, 8, 2),
            f32(rec, 40), f32(rec, 44), f32(rec, 48), f32(rec, 28), f32(rec, 32), f32(rec, 36),
            movie_durations(mov, roles['image'])))
    elif kind == 'vro1':
        video = roles['video'] = first_of_type(mov, b'vide')
        nav = mov.udta_item(b'NAVG', video.tid)
        seq('video', order.object_order(
            times(video), s16(nav, 4), s16(nav, 2), s16(nav, 8) * s16(nav, 10), 1, 1,
            fixed(nav, 32), fixed(nav, 28), fixed(nav, 40), fixed(nav, 20), fixed(nav, 24), fixed(nav, 36),
            movie_durations(mov, video)))
    return roles, layout


def expected_node_sample(source, k2):
    """The node sample with its first root 'tref' replaced by {'imgt', 0x8000, k2}."""
    buf = bytearray(source)
    kids = qt_children(bytes(buf))
    root = 12 if buf[16:20] == b'sean' else 0
    first = [k for k in kids if k[0] == b'tref']
    if first:
        _, _, s, e = first[0]
        del buf[s:e]
        struct.pack_into('>I', buf, root, be(buf, root, 4) - (e - s))
        struct.pack_into('>H', buf, root + 14, be(buf, root + 14, 2) - 1)
    leaf = struct.pack('>I4sIHHI', 30, b'tref', 1, 0, 0, 0) + b'imgt' + struct.pack('>HI', 0x8000, k2)
    kids = qt_children(bytes(buf))
    at = next((s for k, _, s, _ in kids if k == b'tref'), root + be(buf, root, 4))
    buf[at:at] = leaf
    struct.pack_into('>I', buf, root, be(buf, root, 4) + 30)
    struct.pack_into('>H', buf, root + 14, be(buf, root + 14, 2) + 1)
    return bytes(buf)


def earlier_preview(sample):
    """Offset of the first 'cprl' atom of a VR 1.0 panorama sample (its length when none)."""
    pos = 0
    while len(sample) - pos >= 8:
        size = be(sample, pos, 4)
        if sample[pos + 4:pos + 8] == b'cprl':
            return pos
        if size < 8:
            break
        pos += size
    return len(sample)


def ffprobe_streams(path):
    p = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=index,id,codec_type',
                        '-of', 'json', path], capture_output=True, text=True)
    streams = json.loads(p.stdout or '{}').get('streams', [])
    return p.returncode, p.stderr.strip(), streams


def packets(path):
    """Track ID -> (time base, [(dts, pts, duration, size, md5)]) of ffmpeg's stream copy."""
    rc, _, streams = ffprobe_streams(path)
    mapped = [s for s in streams if s['codec_type'] == 'video'] + [s for s in streams if s['codec_type'] == 'audio']
    p = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v?', '-map', '0:a?', '-c', 'copy',
                        '-f', 'framemd5', '-'], capture_output=True, text=True)
    out = {int(s['id'], 16): ['', []] for s in mapped}
    ids = [int(s['id'], 16) for s in mapped]
    for line in p.stdout.splitlines():
        if line.startswith('#tb'):
            k, tb = line[3:].split(':')
            out[ids[int(k)]][0] = tb.strip()
        elif line and not line.startswith('#'):
            fields = [x.strip() for x in line.split(',')]
            out[ids[int(fields[0])]][1].append(tuple(fields[1:]))
    return p.returncode, p.stderr.strip(), out


def check(src_path, out_path, kind, preview):
    bad = Problems()
    src, out = MovieFile(src_path), MovieFile(out_path)
    data = out.file
    # --- top-level layout
    top = out.top
    if not bad.expect(len(top) == 3 and [a[0] for a in top] == [b'moov', b'free', b'mdat'] and top[0][1] == 0,
                      'top-level atoms are %r' % [(a[0], a[1]) for a in top]):
        return bad
    M = top[0][3]
    P = top[1][3] - top[1][1]
    R = M + P + 8
    bad.expect(top[1][1] == M, "'free' does not follow the movie resource")
    bad.expect(be(data, R - 8, 4) == 0, "'mdat' size is not 0")
    filler = b'pdng' if kind == 'vrp2' else b'xfll'
    F = (P - 8) // 4 if P - 8 >= 4 else 0
    bad.expect(data[M + 8:M + 8 + 4 * F] == filler * F, "'free' does not hold %d %r codes" % (F, filler))
    # --- movie-wide settings
    bad.expect(out.timescale == src.timescale, 'movie time scale %d, source %d' % (out.timescale, src.timescale))
    bad.expect(out.duration == src.duration, 'movie lasts %d, source %d' % (out.duration, src.duration))
    bad.expect(out.udta == src.udta, 'movie user data differ: %r vs %r' % (out.udta, src.udta))
    # --- roles
    sroles, slayout = analyse(src, kind)
    oroles, _ = analyse(out, kind)
    k2 = None
    if kind == 'vrp2':
        k2 = 1 + max([i for i, tid in enumerate(src.tref(sroles['node'], b'imgt'), 1) if tid and src.track(tid)] or [0])
        if preview:
            node_out = out.data(oroles['node'].samples[0])
            tr = qt_leaf(node_out, b'tref')
            bad.expect(tr is not None and tr[:6] == b'imgt\x80\x00', 'node sample has no preview reference')
            if tr:
                bad.expect(be(tr, 6, 4) == k2, 'preview reference index %d, expected %d' % (be(tr, 6, 4), k2))
            pv = referenced(out, oroles['node'], b'imgt', k2)
            if bad.expect(pv is not None, "no 'imgt' reference %d to a preview track" % k2):
                oroles['preview'] = pv
                bad.expect(pv.media_type == b'vide' and not pv.enabled and len(pv.samples) == 1,
                           'preview track is not one disabled picture')
                bad.expect(pv.media_timescale == sroles['image'].media_timescale,
                           'preview time scale %d, image %d' % (pv.media_timescale, sroles['image'].media_timescale))
                bad.expect(pv.width > 0 and pv.height > 0, 'preview without dimensions')
    if 'preview' not in oroles:
        slayout = [x for x in slayout if x[0] != 'preview']
    for role in sroles:
        if not bad.expect(oroles.get(role) is not None, 'output lacks the %s track' % role):
            return bad
    bad.expect(set(oroles) - {'preview'} == set(sroles), 'roles differ: %r vs %r' % (sorted(oroles), sorted(sroles)))
    # --- laid-out samples: bytes, contiguity, order
    pos = R + 16
    for role, i in slayout:
        t = oroles[role]
        if not bad.expect(i <= len(t.samples), '%s has %d samples, expected at least %d' % (role, len(t.samples), i)):
            return bad
        s = t.samples[i - 1]
        if not bad.expect(s.offset == pos, '%s sample %d at %d, expected %d (streaming order)' % (role, i, s.offset, pos)):
            break
        pos += s.size
    E = pos
    for role, st in sroles.items():
        ot = oroles[role]
        if not bad.expect(len(ot.samples) == len(st.samples), '%s: %d samples, source %d' % (role, len(ot.samples), len(st.samples))):
            continue
        bad.expect(ot.media_timescale == st.media_timescale, '%s media time scale changed' % role)
        bad.expect(ot.enabled == st.enabled, '%s enabled state changed' % role)
        bad.expect([s.duration for s in ot.samples] == [s.duration for s in st.samples], '%s durations differ' % role)
        bad.expect(times(ot) == times(st), '%s track times differ' % role)
        bad.expect([s.desc for s in ot.samples] == [s.desc for s in st.samples], '%s description indices differ' % role)
        bad.expect(ot.duration == st.duration, '%s lasts %d, source %d' % (role, ot.duration, st.duration))
        bad.expect((ot.width, ot.height) == (st.width, st.height), '%s track dimensions changed' % role)
        bad.expect(ot.udta == st.udta, '%s track user data %r, source %r' % (role, ot.udta, st.udta))
        for n, (a, b) in enumerate(zip(st.samples, ot.samples), 1):
            want = src.data(a)
            if role == 'node' and kind == 'vrp2' and 'preview' in oroles:
                want = expected_node_sample(want, k2)
            got = out.data(b)
            if role == 'pano':
                d_src, d_out = st.stsd[0], ot.stsd[0]
                ids = (be(d_out, 20, 4), be(d_out, 52, 4))
                bad.expect(ids[0] == oroles['scene'].tid, 'description names scene %d' % ids[0])
                want_hot = oroles['hot'].tid if 'hot' in oroles else be(d_src, 52, 4)
                bad.expect(ids[1] == want_hot, 'description names hot spots %d, expected %d' % (ids[1], want_hot))
                bad.expect(d_out[:20] + d_out[24:52] + d_out[56:] == d_src[:20] + d_src[24:52] + d_src[56:],
                           'panorama description changed beyond its track IDs')
            if role == 'pano' and preview:
                at = earlier_preview(want)
                want = want[:at]
                bad.expect(got[:at] == want and got[at + 4:at + 8] == b'cprl' and be(got, at, 4) == len(got) - at,
                           'panorama sample is not the source followed by one preview picture atom')
                if got[at + 4:at + 8] == b'cprl':
                    pict = got[at + 8:]
                    bad.expect(pict[10:14] == b'\x00\x11\x02\xff' and b'\x82\x00' in pict, 'preview picture malformed')
                continue
            if not bad.expect(got == want, '%s sample %d bytes differ' % (role, n)):
                break
        if role not in ('pano',):
            bad.expect(ot.stsd == st.stsd, '%s sample descriptions differ' % role)
    # --- copied tracks
    laid = {t.tid for t in oroles.values()}
    s_laid = {t.tid for t in sroles.values()}
    s_other = [t for t in src.tracks if t.tid not in s_laid]
    o_other = [t for t in out.tracks if t.tid not in laid]
    bad.expect([t.media_type for t in o_other] == [t.media_type for t in s_other],
               'copied tracks %r, source others %r' % ([t.media_type for t in o_other], [t.media_type for t in s_other]))
    idmap = {st.tid: oroles[r].tid for r, st in sroles.items()}
    for st, ot in zip(s_other, o_other):
        idmap[st.tid] = ot.tid
        bad.expect([s.desc for s in ot.samples] == [s.desc for s in st.samples],
                   'copied %r track: description indices differ' % st.media_type)
        bad.expect([src.data(s) for s in st.samples] == [out.data(s) for s in ot.samples],
                   'copied %r track: sample bytes differ' % st.media_type)
        bad.expect(all(s.offset >= E for s in ot.samples), 'copied %r media before the laid-out end' % st.media_type)
        bad.expect(ot.stsd == st.stsd, 'copied %r track: descriptions differ' % st.media_type)
        bad.expect(ot.enabled == st.enabled, 'copied %r track: enabled state' % st.media_type)
        bad.expect(ot.duration == st.duration, 'copied %r track lasts %d, source %d' % (st.media_type, ot.duration, st.duration))
        bad.expect((ot.width, ot.height) == (st.width, st.height), 'copied %r track: dimensions' % st.media_type)
        bad.expect(ot.udta == st.udta, 'copied %r track: user data %r vs %r' % (st.media_type, ot.udta, st.udta))
    if not o_other:
        bad.expect(len(data) == E, 'file ends at %d, laid-out data at %d' % (len(data), E))
    # --- track references (the VR 2.0 kinds recreate them)
    if kind in ('vrp2', 'vro2'):
        for st in src.tracks:
            ot = out.track(idmap.get(st.tid, -1))
            for rk, ids in st.tref:
                got = out.tref(ot, rk) if ot else []
                for i, tid in enumerate(ids, 1):
                    if tid and src.track(tid):
                        bad.expect(i <= len(got) and got[i - 1] == idmap.get(tid),
                                   'track %d %r reference %d lost' % (st.tid, rk, i))
    # --- independent demuxer
    for path, name in ((src_path, 'source'), (out_path, 'output')):
        rc, err, _ = ffprobe_streams(path)
        bad.expect(rc == 0 and not err, 'ffprobe on the %s: rc %d %s' % (name, rc, err))
    rc_s, err_s, pk_s = packets(src_path)
    rc_o, err_o, pk_o = packets(out_path)
    bad.expect(rc_o == 0 and not err_o, 'ffmpeg stream copy of the output: %s' % err_o)
    for stid, packs in pk_s.items():
        otid = idmap.get(stid)
        if bad.expect(otid in pk_o, 'stream of track %d missing in the output' % stid):
            bad.expect(pk_o[otid] == packs, 'packets of track %d differ (%d vs %d packets)' %
                       (stid, len(pk_o[otid][1]), len(packs[1])))
    return bad
