"""A tour written without the project's framework (four panoramic nodes joined by link hot
spots, the default node not the first), and an independent check of its flattened layout:
world and node samples first, then node by node in link distance from the default node
(breadth-first, ties in node-list order, unreached nodes last), each node's preview, hot-spot
tiles and tiles together, the tiles in panorama order around the view its first incoming link
arrives at."""
import struct

import movwrite as w
from check import Problems, first_of_type, packets, referenced
from fixtures import TILE_H, TILE_W, hot_tiles, jpeg_frames
from movread import MovieFile, be, qt_children, qt_leaf
import order as tile_order

TILES = 4
DEFAULT_NODE = 20
# node ID, default pan, links: (hot-spot ID, destination, "to" valid flags, to pan)
NODES = [
    (10, 180.0, [(1, 20, 1, 300.0)]),
    (20, 45.0, [(1, 30, 1, 100.0), (2, 10, 0, 0.0)]),
    (30, 200.0, [(3, 10, 1, 10.0)]),
    (40, 90.0, []),  # no link reaches it
]


def f32(b, off): return struct.unpack('>f', b[off:off + 4])[0]


def world_container():
    vrsc = w.u16(2) + w.u16(0) + w.u32(0) + w.u32(DEFAULT_NODE) + w.u32(0) * 3
    nodes = [w.qt_atom(b'vrni', nid, children=[
        w.qt_atom(b'nloc', 1, w.u16(2) + w.u16(0) + b'pano' + w.u32(0) * 4)]) for nid, _, _ in NODES]
    return w.qt_container([w.qt_atom(b'vrsc', 1, vrsc), w.qt_atom(b'vrnp', 1, children=nodes)])


def node_info(nid, links):
    ndhd = w.u16(2) + w.u16(0) + b'pano' + w.u32(nid) + w.u32(1) + w.u32(0) * 3
    spots = []
    for hid, dest, valid, to_pan in links:
        hsin = w.u16(2) + w.u16(0) + b'link' + w.u32(1) + b'\0' * 56
        # "from" view (24 bytes to offset 36), "to" valid flags, pan, and the rest of the 72 bytes
        link = (w.u16(2) + w.u16(0) + w.u32(dest) + w.u32(0) + b'\0' * 24 + w.u32(valid) + w.f32(to_pan) +
                b'\0' * 28)
        spots.append(w.qt_atom(b'hots', hid, children=[
            w.qt_atom(b'hsin', 1, hsin), w.qt_atom(b'vrsg', 1, w.u16(2) + b'to'), w.qt_atom(b'link', 1, link)]))
    atoms = [w.qt_atom(b'ndhd', 1, ndhd), w.qt_atom(b'vrsg', 1, w.u16(4) + b'node')]
    if spots:
        atoms.append(w.qt_atom(b'hspa', 1, children=spots))
    return w.qt_container(atoms)


def tour_movie():
    n = len(NODES)
    width = TILE_W * TILES
    world = w.Track(1, b'pnvx', [node_info(nid, links) for nid, _, links in NODES], [60 * TILES] * n,
                    w.atom_entry(b'pnvx', world_container()), name='world')
    node_samples = [w.qt_container([w.qt_atom(b'pdat', 1, w.pdat(1, 1, (0.0, 360.0), pan, width, TILE_H, TILES, 1,
                                                                  b'hcyl', (width, TILE_H, TILES, 1)))])
                    for _, pan, _ in NODES]
    node = w.Track(2, b'pano', node_samples, [60 * TILES] * n, w.atom_entry(b'pano', b''),
                   tref=[(b'imgt', [3]), (b'hott', [4])], name='node')
    image = w.Track(3, b'vide', jpeg_frames(n * TILES, TILE_W, TILE_H, 'testsrc2'), [60] * (n * TILES),
                    w.image_description(b'jpeg', TILE_W, TILE_H, 24, 'Photo - JPEG'), enabled=False,
                    width=TILE_W, height=TILE_H)
    hot = w.Track(4, b'vide', hot_tiles(n * TILES, TILE_W, TILE_H), [60] * (n * TILES),
                  w.image_description(b'raw ', TILE_W, TILE_H, 8, 'None'), enabled=False,
                  width=TILE_W, height=TILE_H, per_chunk=3)
    return w.Movie([world, node, image, hot], shuffle=True, seed=17)


def planned_order(mov):
    """[(node ID, pan to order its tiles around)] from the flattened file's own records."""
    world = first_of_type(mov, b'pnvx')
    container = world.stsd[0][16:]
    vrsc = qt_leaf(container, b'vrsc')
    default = be(vrsc, 8, 4)
    node_track = first_of_type(mov, b'pano')
    nodes = []
    for ws, ns in zip(world.samples, node_track.samples):
        info = mov.data(ws)
        nid = be(qt_leaf(info, b'ndhd'), 8, 4)
        links = []
        for kind, _, s, e in qt_children(info):
            if kind != b'hspa':
                continue
            for k2, hid, s2, e2 in qt_children(info, s):
                link = [info[a + 20:b] for k3, _, a, b in qt_children(info, s2) if k3 == b'link'][0]
                links.append((be(link, 4, 4), be(link, 36, 4), f32(link, 40)))
        pdat = qt_leaf(mov.data(ns), b'pdat')
        nodes.append((nid, f32(pdat, 36), links, ws.track_time))
    index = {nid: i for i, (nid, _, _, _) in enumerate(nodes)}
    first = index.get(default, 0)
    order, placed, ring = [(nodes[first][0], nodes[first][1])], {first}, [first]
    while ring:
        reached = {}
        for i in ring:
            for dest, valid, to_pan in nodes[i][2]:
                j = index.get(dest)
                if j is not None and j not in placed and j not in reached:
                    reached[j] = to_pan if valid & 1 else nodes[j][1]
        ring = sorted(reached)
        for j in ring:
            placed.add(j)
            order.append((nodes[j][0], reached[j]))
    order += [(nodes[i][0], nodes[i][1]) for i in range(len(nodes)) if i not in placed]
    spans = {nid: (t, t + 60 * TILES) for nid, _, _, t in nodes}
    records = {nid: qt_leaf(mov.data(ns), b'pdat') for (nid, _, _, _), ns in zip(nodes, node_track.samples)}
    return order, spans, records


def tiles_in_order(rec, pan, n):
    """1-based tile numbers of one node's n tiles in the order a viewer needs, around pan."""
    rotated = rec[76:80] == b'vcyl' or (rec[76:80] == b'\0\0\0\0' and not be(rec, 72, 4) & 1)
    grid = tile_order.Panorama(f32(rec, 12), f32(rec, 16), f32(rec, 20), f32(rec, 24), f32(rec, 28), f32(rec, 32),
                               pan, f32(rec, 40), f32(rec, 44), be(rec, 48, 4), be(rec, 52, 4),
                               struct.unpack('>h', rec[56:58])[0], struct.unpack('>h', rec[58:60])[0], rotated)
    return tile_order.panorama_tile_order(grid, (f32(rec, 12), f32(rec, 16), pan), n)


def check_tour(src_path, out_path):
    bad = Problems()
    src, out = MovieFile(src_path), MovieFile(out_path)
    if not bad.expect([a[0] for a in out.top] == [b'moov', b'free', b'mdat'],
                      'top-level atoms are %r' % [a[0] for a in out.top]):
        return bad
    order, spans, records = planned_order(out)
    bad.expect(order == [(20, 45.0), (10, 180.0), (30, 100.0), (40, 90.0)], 'node order %r' % order)
    world, node = first_of_type(out, b'pnvx'), first_of_type(out, b'pano')
    rec = qt_leaf(out.data(node.samples[0]), b'pdat')
    image = referenced(out, node, b'imgt', be(rec, 4, 4))
    hot = referenced(out, node, b'hott', be(rec, 8, 4))
    previews = [referenced(out, node, b'imgt', k) for k in range(2, len(out.tref(node, b'imgt')) + 1)]
    preview = previews[0] if previews else None
    if not bad.expect(image and hot and preview, 'image, hot-spot or preview track missing'):
        return bad
    bad.expect(len(preview.samples) == len(NODES), 'preview samples %d, nodes %d' % (len(preview.samples), len(NODES)))
    # Every world and node sample before any picture.
    vr_end = max(s.offset + s.size for t in (world, node) for s in t.samples)
    pictures = [s for t in (image, hot, preview) for s in t.samples]
    bad.expect(vr_end <= min(s.offset for s in pictures), 'world or node samples lie among the pictures')
    # Node by node: preview, hot-spot tiles, tiles, each run in panorama order.
    expected = []
    for nid, pan in order:
        start, end = spans[nid]
        for t in (preview, hot, image):
            own = [s for s in t.samples if start <= s.track_time < end]
            if t is preview:
                expected += own
                continue
            expected += [own[i - 1] for i in tiles_in_order(records[nid], pan, len(own))]
    offsets = [s.offset for s in expected]
    bad.expect(offsets == sorted(offsets) and len(expected) == len(pictures),
               'pictures are not node by node in panorama order')
    # Samples carried over byte for byte, and the same packets for ffmpeg.
    for kind in (b'pnvx',):
        bad.expect([out.data(s) for s in world.samples] == [src.data(s) for s in first_of_type(src, kind).samples],
                   'world samples changed')
    for a, b in ((image, src.track(3)), (hot, src.track(4))):
        bad.expect([out.data(s) for s in a.samples] == [src.data(s) for s in b.samples], 'picture samples changed')
    rc_s, _, ps = packets(src_path)
    rc_o, err, po = packets(out_path)
    bad.expect(rc_o == 0, 'ffmpeg cannot read the flattened tour: %s' % err)
    for tid in (3, 4):
        bad.expect(ps.get(tid) == po.get(tid), 'ffmpeg packets of track %d differ' % tid)
    return bad
