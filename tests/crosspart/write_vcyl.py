#!/usr/bin/env python3
"""Writes a VR 2.0 panorama of type 'vcyl' (stored rotated, one tile across and N down)
from PNG tiles, with the acceptance run's independent writer: `pxflatten make` makes
horizontal cylinders only.
   write_vcyl.py OUT.mov SPEC.json   (SPEC: tiles [files, top to bottom], tileWidth,
                                      tileHeight, pan, tilt, fov [min, max], view [pan, tilt, fov])"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'acceptance'))

import fixtures  # noqa: E402
import movwrite as w  # noqa: E402


def pdat(spec, width, height, down):
    (p0, p1), (t0, t1), (f0, f1), (vp, vt, vf) = spec['pan'], spec['tilt'], spec['fov'], spec['view']
    return (w.u16(2) + w.u16(0) + w.u32(1) + w.u32(0) +
            w.f32(p0) + w.f32(p1) + w.f32(t0) + w.f32(t1) + w.f32(f0) + w.f32(f1) +
            w.f32(vp) + w.f32(vt) + w.f32(vf) +
            w.u32(width) + w.u32(height) + w.u16(1) + w.u16(down) +
            w.u32(0) + w.u32(0) + w.u16(0) + w.u16(0) +
            w.u32(0) + b'vcyl' + w.u32(0))


def main():
    out, spec = sys.argv[1], json.load(open(sys.argv[2]))
    tiles = [open(name, 'rb').read() for name in spec['tiles']]
    tw, th, n = spec['tileWidth'], spec['tileHeight'], len(tiles)
    node_sample = w.qt_container([w.qt_atom(b'pdat', 1, pdat(spec, tw, th * n, n))])
    world, node = fixtures.world_and_node(b'pano', node_sample, w.atom_entry(b'pano', b''), n, 600, 600,
                                          tref=[(b'imgt', [3])])
    image = w.Track(3, b'vide', tiles, [60] * n, w.image_description(b'png ', tw, th, 24, 'PNG'),
                    enabled=False, width=tw, height=th)
    with open(out, 'wb') as fp:
        fp.write(w.Movie([world, node, image]).bytes())


if __name__ == '__main__':
    main()
