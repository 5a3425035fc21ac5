#!/usr/bin/env python3
"""Gives one track of a movie whose movie resource lies last in the file an
edit list of COUNT one-unit edits, each playing the track's first media unit
(the edit limit's worst case: every edit a copy of its own).

    bench/many_edits.py IN OUT COUNT [HANDLER]   (HANDLER: 'soun' by default)
"""
import struct
import sys


def children(b, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', b[pos:pos + 8])
        if size < 8:
            return
        yield kind, pos, size
        pos += size


def child(b, start, end, kind):
    for k, pos, size in children(b, start, end):
        if k == kind:
            return pos, size
    return None


def handler_of(b, trak, size):
    mdia = child(b, trak + 8, trak + size, b'mdia')
    hdlr = child(b, mdia[0] + 8, mdia[0] + mdia[1], b'hdlr') if mdia else None
    return b[hdlr[0] + 16:hdlr[0] + 20] if hdlr else b''


def main(argv):
    src, dst, count = argv[0], argv[1], int(argv[2])
    handler = (argv[3] if len(argv) > 3 else 'soun').encode()
    b = bytearray(open(src, 'rb').read())
    tops = list(children(b, 0, len(b)))
    moov = [(p, s) for k, p, s in tops if k == b'moov']
    if not moov or moov[0][0] + moov[0][1] != len(b):
        sys.exit('many_edits: the movie resource must be the last atom')
    moov_at, moov_size = moov[0]
    for kind, trak, trak_size in children(b, moov_at + 8, moov_at + moov_size):
        if kind == b'trak' and handler_of(b, trak, trak_size) == handler:
            break
    else:
        sys.exit('many_edits: no %s track' % handler.decode())
    edts = child(b, trak + 8, trak + trak_size, b'edts')
    elst = child(b, edts[0] + 8, edts[0] + edts[1], b'elst') if edts else None
    if not elst:
        sys.exit('many_edits: the track has no edit list')
    entries = struct.pack('>IIi', 1, 0, 0x10000) * count
    new = struct.pack('>I4sII', 16 + len(entries), b'elst', 0, count) + entries
    grown = len(new) - elst[1]
    for at in (moov_at, trak, edts[0]):
        struct.pack_into('>I', b, at, struct.unpack('>I', b[at:at + 4])[0] + grown)
    b[elst[0]:elst[0] + elst[1]] = new
    open(dst, 'wb').write(b)


if __name__ == '__main__':
    main(sys.argv[1:])
