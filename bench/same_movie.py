#!/usr/bin/env python3
"""Compares movie files byte for byte, except the creation and modification
times of the movie, track and media headers (a flattening stamps the time it
ran). Prints one line per pair; the exit status is 1 when any pair differs.

    bench/same_movie.py A B [A2 B2 ...]
"""
import hashlib
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia'}
STAMPED = {b'mvhd', b'tkhd', b'mdhd'}


def stamps(f, start, end, out):
    """Collects (offset, length) of the time fields in atoms between start and end."""
    pos = start
    while pos + 8 <= end:
        f.seek(pos)
        size, kind = struct.unpack('>I4s', f.read(8))
        header = 8
        if size == 1:
            size = struct.unpack('>Q', f.read(8))[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header:
            return
        if kind in CONTAINERS:
            stamps(f, pos + header, pos + size, out)
        elif kind in STAMPED:
            version = f.read(1)[0]
            width = 8 if version == 1 else 4
            out.append((pos + header + 4, 2 * width))
        pos += size


def digest(path):
    with open(path, 'rb') as f:
        f.seek(0, 2)
        end = f.tell()
        fields = []
        stamps(f, 0, end, fields)
        h = hashlib.sha256()
        f.seek(0)
        pos = 0
        for at, length in sorted(fields):
            h.update(f.read(at - pos))
            f.read(length)
            h.update(b'\0' * length)
            pos = at + length
        while True:
            chunk = f.read(1 << 22)
            if not chunk:
                break
            h.update(chunk)
        return h.hexdigest(), end


def main(args):
    if len(args) < 2 or len(args) % 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    differ = 0
    for a, b in zip(args[::2], args[1::2]):
        same = digest(a) == digest(b)
        differ += not same
        print(f"{'same' if same else 'DIFFERENT'}: {a} {b}")
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
