#!/usr/bin/env python3
"""Prints, as JSON, where a tour's nodes lie in its file, read with the acceptance run's
independent reader: the nodes in node-list order (the 'ndhd' node ID and the span of
movie time of its world sample) with the first and last byte of the pictures (tiles,
hot-spot tiles, previews, views) whose times fall in that span, and the end of the last
world and node sample; and each node's link hot spots as their 'hsin' records give them
(ID, rectangle top, left, bottom, right, best pan, tilt and field of view).
   tour_order.py MOVIE"""
import json
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'acceptance'))

from movread import MovieFile, be, qt_children, qt_leaf  # noqa: E402


def hot_spots(info):
    out = []
    for kind, _, start, _ in qt_children(info):
        if kind != b'hspa':
            continue
        for _, hid, spot, _ in qt_children(info, start):
            for k, _, a, b in qt_children(info, spot):
                if k == b'hsin':
                    h = info[a + 20:b]
                    out.append({'id': hid, 'rect': list(struct.unpack('>4h', h[48:56])),
                                'best': list(struct.unpack('>3f', h[28:40]))})
    return out


def main():
    mov = MovieFile(sys.argv[1])
    by_type = lambda kind: [t for t in mov.tracks if t.media_type == kind]  # noqa: E731
    world = by_type(b'pnvx')[0]
    records = [s for kind in (b'pnvx', b'pano', b'obje') for t in by_type(kind) for s in t.samples]
    pictures = [s for t in by_type(b'vide') for s in t.samples]
    nodes = []
    for s in world.samples:
        start, end = s.track_time, s.track_time + s.duration
        own = [p for p in pictures if start <= p.track_time < end]
        info = mov.data(s)
        nodes.append({'id': be(qt_leaf(info, b'ndhd'), 8, 4), 'pictures': len(own), 'hotSpots': hot_spots(info),
                      'first': min(p.offset for p in own), 'end': max(p.offset + p.size for p in own)})
    json.dump({'nodes': nodes, 'recordsEnd': max(s.offset + s.size for s in records),
               'picturesStart': min(p.offset for p in pictures)}, sys.stdout)


if __name__ == '__main__':
    main()
