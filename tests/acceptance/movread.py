"""Reads movie files straight from their byte layout (no project code involved)."""
import struct
import zlib


class FormatError(Exception):
    pass


def be(data, off, n):
    if off + n > len(data):
        raise FormatError('read past the end at %d' % off)
    return int.from_bytes(data[off:off + n], 'big')


def walk(data, start, end):
    """Yields (type, atom start, data start, atom end) for the atoms in [start, end)."""
    pos = start
    while end - pos >= 8:
        size, kind = be(data, pos, 4), data[pos + 4:pos + 8]
        head = 8
        if size == 1:
            size, head = be(data, pos + 8, 8), 16
        elif size == 0:
            size = end - pos
        if size < head or pos + size > end:
            if size == 0 or kind == b'\0\0\0\0':
                return
            raise FormatError('bad atom %r at %d' % (kind, pos))
        yield kind, pos, pos + head, pos + size
        pos += size


def children(data, start, end):
    return [(k, d, e) for k, _, d, e in walk(data, start, end)]


def child(data, start, end, kind):
    for k, d, e in children(data, start, end):
        if k == kind:
            return d, e
    return None


class Sample:
    __slots__ = ('offset', 'size', 'duration', 'desc', 'media_time', 'track_time')


class Track:
    pass


class MovieFile:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.file = f.read()
        self.top = [(k, s, d, e) for k, s, d, e in walk(self.file, 0, len(self.file))]
        moov = [a for a in self.top if a[0] == b'moov']
        if not moov:
            raise FormatError('no movie resource')
        _, s, d, e = moov[0]
        self.moov_span = (s, e)
        res, d, e = self.file, d, e
        c = child(res, d, e, b'cmov')
        if c:
            dcom = child(res, c[0], c[1], b'dcom')
            cmvd = child(res, c[0], c[1], b'cmvd')
            if res[dcom[0]:dcom[0] + 4] != b'zlib':
                raise FormatError('unknown compression')
            res = zlib.decompress(res[cmvd[0] + 4:cmvd[1]])
            if res[4:8] != b'moov':
                raise FormatError('inflated resource is no movie')
            d, e = 8, len(res)
        self.res = res
        self.tracks = []
        self.udta = []
        for kind, cd, ce in children(res, d, e):
            if kind == b'mvhd':
                v = res[cd]
                self.timescale = be(res, cd + (20 if v else 12), 4)
                self.duration = be(res, cd + 24, 8) if v else be(res, cd + 16, 4)
            elif kind == b'trak':
                self.tracks.append(self._track(cd, ce))
            elif kind == b'udta':
                self.udta = self._udta(cd, ce)

    def _udta(self, d, e):
        items = []
        pos = d
        while e - pos >= 8:
            size = be(self.res, pos, 4)
            if size == 0:
                break
            if size < 8 or pos + size > e:
                raise FormatError('bad user data item')
            items.append((self.res[pos + 4:pos + 8], self.res[pos + 8:pos + size]))
            pos += size
        return items

    def _track(self, d, e):
        r = self.res
        t = Track()
        t.tref, t.udta, t.edits, t.unknown = [], [], None, []
        for kind, cd, ce in children(r, d, e):
            if kind == b'tkhd':
                v = r[cd]
                t.flags = be(r, cd + 1, 3)
                t.tid = be(r, cd + (20 if v else 12), 4)
                tail = cd + (84 if v else 72)
                t.width, t.height = be(r, tail, 4) / 65536.0, be(r, tail + 4, 4) / 65536.0
            elif kind == b'edts':
                el = child(r, cd, ce, b'elst')
                v, n = r[el[0]], be(r, el[0] + 4, 4)
                t.edits = []
                for i in range(n):
                    if v:
                        p = el[0] + 8 + 20 * i
                        t.edits.append((be(r, p, 8), struct.unpack('>q', r[p + 8:p + 16])[0], be(r, p + 16, 4)))
                    else:
                        p = el[0] + 8 + 12 * i
                        t.edits.append((be(r, p, 4), struct.unpack('>i', r[p + 4:p + 8])[0], be(r, p + 8, 4)))
            elif kind == b'tref':
                for rk, rd, re_ in children(r, cd, ce):
                    t.tref.append((rk, [be(r, p, 4) for p in range(rd, re_ - 3, 4)]))
            elif kind == b'mdia':
                self._mdia(t, cd, ce)
            elif kind == b'udta':
                t.udta = self._udta(cd, ce)
            else:
                t.unknown.append(kind)
        t.enabled = bool(t.flags & 1)
        t.duration = sum(d for d, _, _ in t.edits) if t.edits is not None else None
        self._samples(t)
        if t.duration is None:
            t.duration = (t.media_duration * self.timescale + t.media_timescale // 2) // t.media_timescale
        return t

    def _mdia(self, t, d, e):
        r = self.res
        for kind, cd, ce in children(r, d, e):
            if kind == b'mdhd':
                v = r[cd]
                t.media_timescale = be(r, cd + (20 if v else 12), 4)
                t.media_duration = be(r, cd + 24, 8) if v else be(r, cd + 16, 4)
            elif kind == b'hdlr':
                t.media_type = r[cd + 8:cd + 12]
            elif kind == b'minf':
                stbl = child(r, cd, ce, b'stbl')
                self._stbl(t, *stbl)

    def _stbl(self, t, d, e):
        r = self.res
        t.stsd, t.stts, t.stsc, t.sizes, t.chunks, t.stss = [], [], [], [], [], None
        for kind, cd, ce in children(r, d, e):
            n = be(r, cd + 4, 4)
            p = cd + 8
            if kind == b'stsd':
                for _ in range(n):
                    size = be(r, p, 4)
                    t.stsd.append(r[p:p + size])
                    p += size
            elif kind == b'stts':
                t.stts = [(be(r, p + 8 * i, 4), be(r, p + 8 * i + 4, 4)) for i in range(n)]
            elif kind == b'stsc':
                t.stsc = [tuple(be(r, p + 12 * i + 4 * j, 4) for j in range(3)) for i in range(n)]
            elif kind == b'stsz':
                const, count = n, be(r, cd + 8, 4)
                t.sizes = [const] * count if const else [be(r, cd + 12 + 4 * i, 4) for i in range(count)]
            elif kind == b'stco':
                t.chunks = [be(r, p + 4 * i, 4) for i in range(n)]
            elif kind == b'co64':
                t.chunks = [be(r, p + 8 * i, 8) for i in range(n)]
            elif kind == b'stss':
                t.stss = [be(r, p + 4 * i, 4) for i in range(n)]

    def _samples(self, t):
        durations = [d for c, d in t.stts for _ in range(c)]
        if len(durations) != len(t.sizes):
            raise FormatError('track %d: stts covers %d samples, stsz %d' % (t.tid, len(durations), len(t.sizes)))
        t.samples = []
        n = 0
        stsc = list(t.stsc) + [(len(t.chunks) + 1, 0, 0)]
        for j in range(len(stsc) - 1):
            first, per, desc = stsc[j]
            for chunk in range(first, stsc[j + 1][0]):
                off = t.chunks[chunk - 1]
                for _ in range(per):
                    s = Sample()
                    s.offset, s.size, s.desc = off, t.sizes[n], desc
                    s.duration = durations[n]
                    off += s.size
                    t.samples.append(s)
                    n += 1
        if n != len(t.sizes):
            raise FormatError('track %d: chunks hold %d samples, stsz %d' % (t.tid, n, len(t.sizes)))
        mt = 0
        for s in t.samples:
            s.media_time = mt
            mt += s.duration
        self._track_times(t)

    def _track_times(self, t):
        """Track time (movie units) of each sample start, through the edit list."""
        edits = t.edits if t.edits is not None else [(None, 0, 0x10000)]
        for s in t.samples:
            s.track_time = None
        start = 0
        for dur, mtime, rate in edits:
            if mtime >= 0:
                for s in t.samples:
                    if s.track_time is None and s.media_time >= mtime:
                        tt = start + (s.media_time - mtime) * self.timescale / t.media_timescale
                        if dur is None or tt < start + dur:
                            s.track_time = int(round(tt))
            if dur is not None:
                start += dur

    def data(self, s):
        if s.offset + s.size > len(self.file):
            raise FormatError('sample past the end of the file')
        return self.file[s.offset:s.offset + s.size]

    def track(self, tid):
        for t in self.tracks:
            if t.tid == tid:
                return t
        return None

    def tref(self, t, kind):
        for k, ids in t.tref:
            if k == kind:
                return ids
        return []

    def udta_item(self, kind, index=1):
        found = [v for k, v in self.udta if k == kind]
        return found[index - 1] if 0 < index <= len(found) else None


def qt_children(buf, start=None):
    """Children of an atom container's root (or of the atom at start): [(type, id, atom start, end)]."""
    if start is None:
        start = 12 if buf[16:20] == b'sean' else 0
    size = be(buf, start, 4)
    count = be(buf, start + 14, 2)
    out, pos = [], start + 20
    for _ in range(count):
        s = be(buf, pos, 4)
        if s < 20 or pos + s > start + size:
            raise FormatError('bad container atom')
        out.append((buf[pos + 4:pos + 8], be(buf, pos + 8, 4), pos, pos + s))
        pos += s
    return out


def qt_leaf(buf, kind, atom_id=1):
    for k, i, s, e in qt_children(buf):
        if k == kind and i == atom_id:
            return buf[s + 20:e]
    return None
