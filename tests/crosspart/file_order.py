#!/usr/bin/env python3
"""Prints, as JSON, where a VR movie's tiles (or views) lie in its file, read with the
acceptance run's independent reader: for the picture and hot-spot tracks, the sample
numbers (0-based, in track order) sorted by file offset, their sizes and codec.
   file_order.py MOVIE KIND      (KIND: vrp2 vrp1 vro2 vro1)"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'acceptance'))

import check  # noqa: E402
from movread import MovieFile  # noqa: E402


def describe(track):
    samples = track.samples
    return {
        'track': track.tid,
        'fileOrder': sorted(range(len(samples)), key=lambda i: samples[i].offset),
        'offsets': [s.offset for s in samples],
        'sizes': [s.size for s in samples],
        'codec': track.stsd[0][4:8].decode('latin1') if track.stsd else None,
        'mediaTimeScale': track.media_timescale,
    }


def main():
    path, kind = sys.argv[1], sys.argv[2]
    roles, _ = check.analyse(MovieFile(path), kind)
    picture = roles.get('image') or roles.get('scene') or roles.get('video')
    out = {'picture': describe(picture), 'hotSpots': describe(roles['hot']) if 'hot' in roles else None}
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    main()
