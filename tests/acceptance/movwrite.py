"""Writes VR source movies byte by byte, the way an outside authoring tool would.

Nothing here uses the project's own framework: atoms, sample tables, VR records
and atom containers are packed directly from the file format's byte layout.
"""
import random
import struct
import zlib


def u8(v): return struct.pack('>B', v)
def u16(v): return struct.pack('>H', v & 0xFFFF)
def s16(v): return struct.pack('>h', v)
def u32(v): return struct.pack('>I', v & 0xFFFFFFFF)
def s32(v): return struct.pack('>i', v)
def u64(v): return struct.pack('>Q', v)
def f32(v): return struct.pack('>f', v)
def fix(v): return struct.pack('>i', int(round(v * 65536)))


def atom(kind, *parts):
    body = b''.join(parts)
    return u32(8 + len(body)) + kind + body


def full(kind, version, flags, *parts):
    return atom(kind, u8(version), struct.pack('>I', flags)[1:], *parts)


IDENTITY = u32(0x10000) + u32(0) + u32(0) + u32(0) + u32(0x10000) + u32(0) + u32(0) + u32(0) + u32(0x40000000)
DATE = 3700000000  # some time in 2021


# ---- atom containers (the VR records' carrier) ----

def qt_atom(kind, atom_id, data=None, children=()):
    """One container atom: leaf when data is given, parent otherwise."""
    body = data if data is not None else b''.join(children)
    count = 0 if data is not None else len(children)
    return u32(20 + len(body)) + kind + u32(atom_id) + u16(0) + u16(count) + u32(0) + body


def qt_container(children):
    return b'\0' * 12 + qt_atom(b'sean', 1, children=children)


def world_container(node_type):
    vrsc = u16(2) + u16(0) + u32(0) + u32(1) + u32(0) + u32(0) + u32(0)
    nloc = u16(2) + u16(0) + node_type + u32(0) + u32(0) + u32(0) + u32(0)
    return qt_container([
        qt_atom(b'vrsc', 1, vrsc),
        qt_atom(b'vrnp', 1, children=[qt_atom(b'vrni', 1, children=[qt_atom(b'nloc', 1, nloc)])]),
    ])


def node_info_container(node_type):
    ndhd = u16(2) + u16(0) + node_type + u32(1) + u32(0) + u32(0) + u32(0) + u32(0)
    return qt_container([qt_atom(b'ndhd', 1, ndhd), qt_atom(b'vrsg', 1, b'\x04node')])


def pdat(image_index, hot_index, pan, default_pan, width, height, across, down, ptype, hot_dims=None,
         tilt=(-45.0, 45.0)):
    hw, hh, ha, hd = hot_dims or (0, 0, 0, 0)
    return (u16(2) + u16(0) + u32(image_index) + u32(hot_index) +
            f32(pan[0]) + f32(pan[1]) + f32(tilt[0]) + f32(tilt[1]) + f32(5.0) + f32(90.0) +
            f32(default_pan) + f32(0.0) + f32(60.0) +
            u32(width) + u32(height) + u16(across) + u16(down) +
            u32(hw) + u32(hh) + u16(ha) + u16(hd) +
            u32(1 if ptype == b'hcyl' else 0) + ptype + u32(0))


def obji(states, default_state, view_duration, columns, rows, pan, default_pan, tilt, default_tilt):
    return (u16(2) + u16(0) + u16(1) + u16(states) + u16(default_state) + u16(default_state) +
            u32(view_duration) + u32(columns) + u32(rows) + f32(180.0) +
            f32(pan[0]) + f32(pan[1]) + f32(default_pan) +
            f32(tilt[0]) + f32(tilt[1]) + f32(default_tilt) +
            f32(5.0) + f32(90.0) + f32(90.0) + f32(0.0) + f32(0.0) +
            f32(1.0) + f32(1.0) + u32(1 | 8) + u32(1))


def vr_track_ref(kind, index, resolution=0):
    return kind + u16(resolution) + u32(index)


def pano_description_v1(scene_id, hot_id, pan, scene_w, scene_h, tiles, hot_tiles):
    body = (s16(0) + s16(0) + u32(scene_id) + u32(0) + b'\0' * 24 + u32(hot_id) + b'\0' * 36 +
            fix(pan[0]) + fix(pan[1]) + fix(45.0) + fix(-45.0) + u32(0) + u32(0) +
            u32(scene_w) + u32(scene_h) + u32(tiles) + u16(0) + u16(1) + u16(tiles) + u16(24) +
            u32(scene_w if hot_id else 0) + u32(scene_h if hot_id else 0) + u16(0) +
            u16(1 if hot_id else 0) + u16(hot_tiles) + u16(8 if hot_id else 0))
    entry = b'pano' + b'\0' * 6 + u16(1) + body
    assert len(entry) + 4 == 152
    return u32(152) + entry


def pano_sample_v1(default_pan, extra=b''):
    hdr = (u32(64) + b'pHdr' + u32(1) + fix(default_pan) + u32(0) + u32(0) +
           b'\0' * 12 + b'\0' * 12 + b'\0' * 8 + u32(0) + u32(0))
    assert len(hdr) == 64
    return hdr + extra


def navg(columns, rows, frames_per_view, frame_duration, pan, tilt, default_pan, default_tilt):
    rec = (s16(1) + s16(columns) + s16(rows) + s16(0) + s16(frames_per_view) + s16(frame_duration) +
           s16(1) + s16(0) + fix(180.0) + fix(pan[0]) + fix(pan[1]) + fix(tilt[1]) + fix(tilt[0]) +
           fix(default_pan) + fix(default_tilt) + u32(0))
    assert len(rec) == 48
    return rec


# ---- sample descriptions ----

def image_description(codec, width, height, depth, name):
    nm = name.encode()
    return atom_entry(codec, u16(0) + u16(0) + b'\0' * 4 + u32(0) + u32(0x200) +
                      u16(width) + u16(height) + u32(0x480000) + u32(0x480000) + u32(0) + u16(1) +
                      (bytes([len(nm)]) + nm).ljust(32, b'\0') + u16(depth) + s16(-1))


def sound_description(codec, channels, bits, rate):
    return atom_entry(codec, u16(0) + u16(0) + u32(0) + u16(channels) + u16(bits) + s16(0) + u16(0) +
                      u32(rate << 16))


def atom_entry(fmt, body):
    return u32(16 + len(body)) + fmt + b'\0' * 6 + u16(1) + body


# ---- movie ----

class Track:
    def __init__(self, tid, media_type, samples, durations, description, timescale=600,
                 enabled=True, width=0, height=0, per_chunk=1, tref=None, udta=None,
                 constant_size=None, extra_trak=False, extra_stbl=False, name='', second_description=None,
                 stss=False):
        self.tid, self.media_type, self.samples, self.durations = tid, media_type, samples, durations
        self.descriptions = [description] + ([second_description] if second_description else [])
        self.stss = stss  # list every sample as a sync sample instead of omitting the table
        self.timescale, self.enabled, self.width, self.height = timescale, enabled, width, height
        self.per_chunk, self.tref, self.udta = per_chunk, tref or [], udta or []
        self.constant_size = constant_size  # PCM: every sample this size, one 'stts' run
        self.extra_trak, self.extra_stbl, self.name = extra_trak, extra_stbl, name
        self.chunks = []  # [(first sample index, count, bytes)]
        for i in range(0, len(samples), per_chunk):
            part = samples[i:i + per_chunk]
            self.chunks.append((i, len(part), b''.join(part)))
        self.offsets = [0] * len(self.chunks)

    def media_duration(self):
        return sum(self.durations)


class Movie:
    def __init__(self, tracks, timescale=600, udta=None, moov_front=False, mdats=1, co64=False,
                 cmov=False, version1=False, shuffle=False, ftyp=False, seed=1, iso_handlers=False,
                 url_dref=False, mdat64=False, ctab=False, no_edits=False, sound_v1=False):
        self.no_edits, self.sound_v1 = no_edits, sound_v1
        self.iso_handlers, self.url_dref, self.mdat64, self.ctab = iso_handlers, url_dref, mdat64, ctab
        self.tracks, self.timescale, self.udta = tracks, timescale, udta or []
        self.moov_front, self.mdats, self.co64, self.cmov = moov_front, mdats, co64, cmov
        self.version1, self.shuffle, self.ftyp, self.seed = version1, shuffle, ftyp, seed

    def movie_duration(self, t):
        return (t.media_duration() * self.timescale + t.timescale // 2) // t.timescale

    # -- atoms --
    def mvhd(self):
        dur = max(self.movie_duration(t) for t in self.tracks)
        nxt = max(t.tid for t in self.tracks) + 1
        tail = u32(0x10000) + u16(0x100) + b'\0' * 10 + IDENTITY + b'\0' * 24 + u32(nxt)
        if self.version1:
            return full(b'mvhd', 1, 0, u64(DATE), u64(DATE), u32(self.timescale), u64(dur), tail)
        return full(b'mvhd', 0, 0, u32(DATE), u32(DATE), u32(self.timescale), u32(dur), tail)

    def tkhd(self, t):
        flags = 0xF if t.enabled else 0xE
        dur = self.movie_duration(t)
        vol = 0x100 if t.media_type == b'soun' else 0
        tail = b'\0' * 8 + u16(0) + u16(0) + u16(vol) + u16(0) + IDENTITY + u32(t.width << 16) + u32(t.height << 16)
        if self.version1:
            return full(b'tkhd', 1, flags, u64(DATE), u64(DATE), u32(t.tid), u32(0), u64(dur), tail)
        return full(b'tkhd', 0, flags, u32(DATE), u32(DATE), u32(t.tid), u32(0), u32(dur), tail)

    def mdhd(self, t):
        if self.version1:
            return full(b'mdhd', 1, 0, u64(DATE), u64(DATE), u32(t.timescale), u64(t.media_duration()), u16(0x55C4), u16(0))
        return full(b'mdhd', 0, 0, u32(DATE), u32(DATE), u32(t.timescale), u32(t.media_duration()), u16(0), u16(0))

    def stbl(self, t):
        descriptions = t.descriptions
        if self.sound_v1 and t.media_type == b'soun':  # version 1: four more words
            d = bytearray(descriptions[0])
            d[16:18] = u16(1)
            descriptions = [u32(len(d) + 16) + bytes(d[4:]) + u32(1) + u32(2) + u32(2) + u32(2)]
        stsd = full(b'stsd', 0, 0, u32(len(descriptions)), *descriptions)
        runs = []
        for d in t.durations:
            if runs and runs[-1][1] == d:
                runs[-1][0] += 1
            else:
                runs.append([1, d])
        stts = full(b'stts', 0, 0, u32(len(runs)), *[u32(c) + u32(d) for c, d in runs])
        entries = []
        for k, (_, count, _) in enumerate(t.chunks):
            desc = 1 + k % len(t.descriptions)  # alternate descriptions chunk by chunk
            if not entries or entries[-1][1:] != (count, desc):
                entries.append((k + 1, count, desc))
        stsc = full(b'stsc', 0, 0, u32(len(entries)), *[u32(f) + u32(c) + u32(d) for f, c, d in entries])
        if t.constant_size:
            stsz = full(b'stsz', 0, 0, u32(t.constant_size), u32(len(t.samples)))
        else:
            stsz = full(b'stsz', 0, 0, u32(0), u32(len(t.samples)), *[u32(len(s)) for s in t.samples])
        if self.co64:
            stco = full(b'co64', 0, 0, u32(len(t.offsets)), *[u64(o) for o in t.offsets])
        else:
            stco = full(b'stco', 0, 0, u32(len(t.offsets)), *[u32(o) for o in t.offsets])
        extra = b''
        if t.stss:
            extra += full(b'stss', 0, 0, u32(len(t.samples)), *[u32(n) for n in range(1, len(t.samples) + 1)])
        if t.extra_stbl:
            # a sync-partial table with no entries and a type no reader knows
            extra += full(b'stps', 0, 0, u32(0)) + atom(b'xqzt', b'opaque bytes')
        return atom(b'stbl', stsd, stts, stsc, extra, stsz, stco)

    def trak(self, t):
        name = t.name.encode()
        if self.iso_handlers:  # component type 0, zero-terminated name, no data handler
            hdlr = full(b'hdlr', 0, 0, u32(0), t.media_type, u32(0), u32(0), u32(0), name + b'\0')
        else:
            hdlr = full(b'hdlr', 0, 0, b'mhlr', t.media_type, u32(0), u32(0), u32(0), bytes([len(name)]) + name)
        if t.media_type == b'vide':
            mhd = full(b'vmhd', 0, 1, u16(0x40), u16(0x8000), u16(0x8000), u16(0x8000))
        elif t.media_type == b'soun':
            mhd = full(b'smhd', 0, 0, u16(0), u16(0))
        else:
            mhd = atom(b'gmhd', full(b'gmin', 0, 0, u16(0x40), u16(0x8000), u16(0x8000), u16(0x8000), u16(0), u16(0)))
        dhlr = full(b'hdlr', 0, 0, b'dhlr', b'alis', u32(0), u32(0), u32(0), b'\0')
        dinf = atom(b'dinf', full(b'dref', 0, 0, u32(1), full(b'url ' if self.url_dref else b'alis', 0, 1)))
        minf = atom(b'minf', mhd, b'' if self.iso_handlers else dhlr, dinf, self.stbl(t))
        mdia = atom(b'mdia', self.mdhd(t), hdlr, minf)
        elst = atom(b'edts', full(b'elst', 0, 0, u32(1), u32(self.movie_duration(t)), s32(0), u32(0x10000)))
        parts = [self.tkhd(t)] + ([] if self.no_edits else [elst])
        if t.tref:
            parts.append(atom(b'tref', *[atom(k, *[u32(i) for i in ids]) for k, ids in t.tref]))
        if t.extra_trak:
            parts.append(atom(b'load', u32(0), u32(0), u32(0), u32(0)))
            parts.append(atom(b'zqxv', b'unknown to every reader'))
        parts.append(mdia)
        if t.udta:
            parts.append(atom(b'udta', *[atom(k, v) for k, v in t.udta], u32(0)))
        return atom(b'trak', *parts)

    def moov(self):
        parts = [self.mvhd()]
        if self.ctab:
            parts.append(atom(b'ctab', u32(0), u16(0), u16(1), u16(0) + u16(0xFFFF) * 3, u16(1) + u16(0) * 3))
        parts += [self.trak(t) for t in self.tracks]
        if self.udta:
            parts.append(atom(b'udta', *[atom(k, v) for k, v in self.udta]))
        moov = atom(b'moov', *parts)
        if self.cmov:
            packed = zlib.compress(moov, 9)
            moov = atom(b'moov', atom(b'cmov', atom(b'dcom', b'zlib'), atom(b'cmvd', u32(len(moov)), packed)))
        return moov

    def bytes(self):
        chunks = [(t, k) for t in self.tracks for k in range(len(t.chunks))]
        if self.shuffle:
            random.Random(self.seed).shuffle(chunks)
        groups = [chunks[i::self.mdats] for i in range(self.mdats)]
        head = atom(b'ftyp', b'qt  ', u32(0x200), b'qt  ') if self.ftyp else b''
        moov_size = len(self.moov()) if self.moov_front else 0
        assert not (self.moov_front and self.cmov), 'a compressed resource goes at the end'
        pos = len(head) + moov_size
        body = b''
        for n, group in enumerate(groups):
            pad = atom(b'free', b'\0' * (7 * n)) if n else b''
            payload = b''
            head_size = 16 if self.mdat64 else 8
            base = pos + len(body) + len(pad) + (0 if self.mdat64 else 8) + head_size  # ['wide'], 'mdat' header
            for t, k in group:
                t.offsets[k] = base + len(payload)
                payload += t.chunks[k][2]
            if self.mdat64:
                body += pad + u32(1) + b'mdat' + u64(16 + len(payload)) + payload
            else:
                body += pad + atom(b'wide') + atom(b'mdat', payload)
        moov = self.moov()
        assert not self.moov_front or len(moov) == moov_size
        return head + moov + body if self.moov_front else head + body + moov
