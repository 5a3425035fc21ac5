// The viewer's parsers without a browser: movie atoms, VR record containers,
// the VR records, and the raw and Cinepak picture decoders, on small
// hand-built byte strings.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Bytes, ViewerError } from '../../viewer/src/bytes.js';
import { readAtomHeader, children } from '../../viewer/src/movie_atoms.js';
import { parseContainer, childOf, referenceEntries } from '../../viewer/src/container.js';
import { RECORDS, readRecord } from '../../viewer/src/records.js';
import { decodeRaw } from '../../viewer/src/raw.js';
import { decodeCinepak } from '../../viewer/src/cinepak.js';

// Big-endian byte strings: numbers are u8 unless wrapped.
const be = (n, width) => Array.from({ length: width }, (_, i) => (n / 2 ** (8 * (width - 1 - i))) & 255);
const u16 = (n) => be(n, 2);
const u32 = (n) => be(n >>> 0, 4);
const u24 = (n) => be(n, 3);
const cc = (s) => [...s].map((c) => c.charCodeAt(0));
const bytes = (...parts) => new Uint8Array(parts.flat());
const atom = (type, ...body) => {
  const data = body.flat();
  return [...u32(8 + data.length), ...cc(type), ...data];
};
const fails = (code) => (e) => e instanceof ViewerError && e.code === code;

describe('movie atoms', () => {
  test('headers: 32-bit size, 64-bit size, size 0 to the end, too few bytes', () => {
    const plain = new Bytes(bytes(atom('free', [1, 2, 3, 4])));
    assert.deepEqual(readAtomHeader(plain, 0, 12), { type: 'free', start: 0, size: 12, header: 8, dataStart: 8, end: 12 });
    const wide = new Bytes(bytes(u32(1), cc('mdat'), u32(0), u32(20), [9, 9, 9, 9]));
    assert.deepEqual(readAtomHeader(wide, 0, 20), { type: 'mdat', start: 0, size: 20, header: 16, dataStart: 16, end: 20 });
    assert.equal(readAtomHeader(wide, 0, 12), null, 'a 64-bit size needs 16 bytes');
    const open = new Bytes(bytes(u32(0), cc('mdat'), [0, 0, 0, 0, 0, 0]));
    assert.equal(readAtomHeader(open, 0, 14).end, 14);
    assert.equal(readAtomHeader(open, 0, 7), null);
    assert.throws(() => readAtomHeader(new Bytes(bytes(u32(4), cc('free'))), 0, 8), fails('not-movie'));
  });

  test('children: in order, stopping at a user-data terminator; one past its parent is damage', () => {
    const list = bytes(atom('mvhd', [0, 0, 0, 0]), atom('trak'), u32(0), [0, 0, 0, 0], atom('late'));
    assert.deepEqual(
      children(new Bytes(list), 0, list.length).map((a) => [a.type, a.start]),
      [
        ['mvhd', 0],
        ['trak', 12],
      ],
    );
    const long = bytes(atom('trak', [1, 2, 3, 4]));
    assert.throws(() => children(new Bytes(long), 0, 10), fails('not-movie'));
  });
});

// A container atom: size, type, id, 2 reserved, child count, 4 reserved, then data and children.
const catom = (type, id, data, kids = []) => {
  const body = [...data, ...kids.flat()];
  return [...u32(20 + body.length), ...cc(type), ...u32(id), 0, 0, ...u16(kids.length), 0, 0, 0, 0, ...body];
};

describe('VR record containers', () => {
  const tree = catom('sean', 1, [], [catom('pdat', 1, [1, 2, 3]), catom('tref', 1, [...cc('imgt'), ...u16(0x8000), ...u32(2)])]);

  test('with or without the 12-byte header, the same tree', () => {
    for (const data of [bytes(Array(12).fill(0), tree), bytes(tree)]) {
      const root = parseContainer(data);
      assert.equal(root.type, 'sean');
      assert.deepEqual(
        root.children.map((c) => c.type),
        ['pdat', 'tref'],
      );
      const pdat = childOf(root, 'pdat');
      assert.deepEqual([...pdat.bytes.slice(pdat.bytes.start, 3)], [1, 2, 3]);
      assert.deepEqual(referenceEntries(childOf(root, 'tref')), [{ type: 'imgt', resolution: 0x8000, index: 2 }]);
      assert.deepEqual(referenceEntries(undefined), []);
    }
  });

  test('short or damaged containers are refused', () => {
    const cut = bytes(tree).slice(0, tree.length - 2);
    const tiny = bytes(Array(12).fill(0), u32(10), cc('sean'), Array(12).fill(0)); // a root smaller than its header
    for (const data of [bytes([0, 0, 0, 0]), cut, tiny]) assert.throws(() => parseContainer(data), fails('bad-record'));
  });
});

describe('VR records', () => {
  test('every field type is read big-endian at its offset', () => {
    const d = new DataView(new ArrayBuffer(RECORDS.pdat.size));
    d.setUint16(0, 2);
    d.setUint32(4, 0x01020304);
    d.setFloat32(12, -45.5);
    d.setUint16(56, 12);
    new Uint8Array(d.buffer).set(cc('vcyl'), 76);
    const p = readRecord(new Bytes(new Uint8Array(d.buffer)), 0, 'pdat');
    assert.equal(p.majorVersion, 2);
    assert.equal(p.imageTrackIndex, 0x01020304);
    assert.equal(p.minimumPan, -45.5);
    assert.equal(p.tilesAcross, 12);
    assert.equal(p.panoramaType, 'vcyl');
    // fixed16 and s16 in the VR 1.0 panorama header.
    const h = new DataView(new ArrayBuffer(RECORDS.pHdr.size + 4));
    const { offset } = RECORDS.pHdr.fields.defaultPan;
    h.setInt32(4 + offset, -90 * 65536 - 32768);
    assert.equal(readRecord(new Bytes(new Uint8Array(h.buffer)), 4, 'pHdr').defaultPan, -90.5);
  });

  test('a record cut before its last field is refused', () => {
    assert.throws(() => readRecord(new Bytes(new Uint8Array(40)), 0, 'pdat'), fails('bad-record'));
    const whole = new Uint8Array(RECORDS.pdat.size);
    assert.throws(() => readRecord(new Bytes(whole, 0, 79), 0, 'pdat'), fails('bad-record'), 'the Bytes range ends it, not the array');
  });
});

describe('raw pictures', () => {
  // Two pixels, [red, a blue-grey], in each depth's encoding; rows padded to 16 bits.
  const cases = [
    { depth: 32, data: [255, 255, 0, 0, 255, 16, 32, 48], rgba: [255, 0, 0, 255, 16, 32, 48, 255] },
    { depth: 24, data: [255, 0, 0, 16, 32, 48], rgba: [255, 0, 0, 255, 16, 32, 48, 255] },
    { depth: 16, data: [0x7c, 0x00, 0x08, 0x46], rgba: [255, 0, 0, 255, 16, 16, 49, 255] },
    {
      depth: 8,
      palette: [
        [0, 0, 0],
        [255, 0, 0],
        [16, 32, 48],
      ],
      data: [1, 2],
      rgba: [255, 0, 0, 255, 16, 32, 48, 255],
    },
    { depth: 1, data: [0b01000000, 0], rgba: [255, 255, 255, 255, 0, 0, 0, 255] }, // default: 0 white, 1 black
    { depth: 34, data: [0b00110000, 0], rgba: [255, 255, 255, 255, 0, 0, 0, 255] }, // 2-bit grey
    { depth: 24, data: [255, 0, 0, 16, 32, 48, 1, 2, 3, 4, 5, 6], height: 2, rgba: [255, 0, 0, 255, 16, 32, 48, 255, 1, 2, 3, 255, 4, 5, 6, 255] },
  ];
  for (const c of cases)
    test(`depth ${c.depth}${c.palette ? ' with a palette' : ''}${c.height ? ', two rows' : ''}`, () => {
      const out = decodeRaw({ width: 2, height: c.height ?? 1, depth: c.depth, palette: c.palette ?? null }, bytes(c.data));
      assert.deepEqual([...out.rgba], c.rgba);
    });

  test('rows packed without padding are read when the size says so', () => {
    // 3 pixels of 8 bits: 3 bytes a row packed, 4 padded.
    const out = decodeRaw({ width: 3, height: 2, depth: 40, palette: null }, bytes([0, 255, 0, 255, 0, 255]));
    assert.deepEqual(
      [...out.rgba].filter((_, i) => i % 4 === 0),
      [255, 0, 255, 0, 255, 0],
    );
  });

  test('unsupported depths and short data are refused', () => {
    assert.throws(() => decodeRaw({ width: 2, height: 1, depth: 12 }, bytes([0, 0, 0, 0])), fails('codec'));
    assert.throws(() => decodeRaw({ width: 2, height: 1, depth: 48 }, bytes([0, 0, 0, 0])), fails('codec'), 'grey goes to 8 bits');
    assert.throws(() => decodeRaw({ width: 2, height: 2, depth: 24 }, bytes([0, 0, 0, 0, 0, 0])), fails('bad-record'));
  });
});

describe('Cinepak pictures', () => {
  // One frame of one strip 8 x 4 (two blocks): grey codebooks, then the vectors.
  const chunk = (id, ...body) => [id, ...u24(4 + body.flat().length), ...body.flat()];
  const frame = (width, ...chunks) => {
    const strip = [0x10, ...u24(12 + chunks.flat().length), ...u16(0), ...u16(0), ...u16(4), ...u16(8), ...chunks.flat()];
    return bytes(0, u24(10 + strip.length), u16(width), u16(4), u16(1), strip);
  };
  const v4Grey = chunk(0x24, [10, 11, 12, 13], [20, 21, 22, 23], [30, 31, 32, 33], [40, 41, 42, 43]);
  const v1Grey = chunk(0x26, [100, 110, 120, 130]);
  const luma = (p) => [...p.rgba].filter((_, i) => i % 4 === 0);

  test('a key frame: a V4 block (four entries) and a V1 block (one entry, a quadrant a pixel)', () => {
    const p = decodeCinepak(8, 4, frame(8, v4Grey, v1Grey, chunk(0x30, u32(0x80000000), [0, 1, 2, 3], [0])));
    // Rows of the V4 block: entries 0 | 1 above, 2 | 3 below, each entry's 2 x 2 in raster order.
    assert.deepEqual(luma(p), [
      ...[10, 11, 20, 21, 100, 100, 110, 110],
      ...[12, 13, 22, 23, 100, 100, 110, 110],
      ...[30, 31, 40, 41, 120, 120, 130, 130],
      ...[32, 33, 42, 43, 120, 120, 130, 130],
    ]);
    assert.ok([...p.rgba].every((v, i) => i % 4 !== 3 || v === 255));
  });

  test('colour entries: luma with the shared chroma; a width not a multiple of 4 is cropped', () => {
    const v1Colour = chunk(0x22, [100, 100, 100, 100, 10, 0xfb]); // u = 10, v = -5
    const p = decodeCinepak(6, 4, frame(6, v1Colour, chunk(0x32, [0, 0])));
    assert.equal(p.rgba.length, 6 * 4 * 4);
    assert.deepEqual([...p.rgba.subarray(0, 4)], [100 - 10, 100 - 5 + 5, 100 + 20, 255]);
  });

  test('short pictures and vectors past their chunk are refused', () => {
    assert.throws(() => decodeCinepak(8, 4, bytes([0, 0, 0])), fails('bad-record'));
    assert.throws(() => decodeCinepak(8, 4, frame(8, v4Grey, chunk(0x30, u32(0x80000000), [0, 1]))), fails('bad-record'));
  });
});
