// Cinepak ('cvid') pictures: strips of 4x4 blocks, each drawn from one V1
// codebook entry (four 2x2 quadrants) or four V4 entries (one 2x2 each).
// Codebook entries hold four luma values and a shared chroma pair.
import { fail } from './bytes.js';

const u16 = (d, at) => (d[at] << 8) | d[at + 1];
const u24 = (d, at) => (d[at] << 16) | (d[at + 1] << 8) | d[at + 2];
const u32 = (d, at) => (u16(d, at) * 65536 + u16(d, at + 2)) >>> 0;
const clamp = (v) => (v < 0 ? 0 : v > 255 ? 255 : v);

// Returns { width, height, rgba: Uint8ClampedArray }.
export function decodeCinepak(width, height, data) {
  if (data.length < 10) fail('bad-record', 'a Cinepak picture is too short');
  const frameFlags = data[0];
  const strips = u16(data, 8);
  const w4 = (width + 3) & ~3,
    h4 = (height + 3) & ~3;
  const rgb = new Uint8Array(w4 * h4 * 3);
  let v4 = new Uint8Array(256 * 12),
    v1 = new Uint8Array(256 * 12);
  let at = 10,
    y0 = 0;
  for (let i = 0; i < strips; ++i) {
    if (at + 12 > data.length) fail('bad-record', 'a Cinepak strip runs past its picture');
    const top = u16(data, at + 4),
      bottom = u16(data, at + 8);
    const strip = { y1: top || y0, y2: top ? bottom : y0 + bottom, x1: u16(data, at + 6), x2: u16(data, at + 10) };
    const end = Math.min(data.length, at + Math.max(12, u24(data, at + 1)));
    if (i > 0 && frameFlags & 1) {
      v4 = new Uint8Array(256 * 12); // each strip brings its own codebooks
      v1 = new Uint8Array(256 * 12);
    }
    decodeStrip(data, at + 12, end, strip, v4, v1, rgb, w4, h4);
    at = end;
    y0 = strip.y2;
  }
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const s = (y * w4 + x) * 3,
        d = (y * width + x) * 4;
      rgba[d] = rgb[s];
      rgba[d + 1] = rgb[s + 1];
      rgba[d + 2] = rgb[s + 2];
      rgba[d + 3] = 255;
    }
  return { width, height, rgba };
}

function decodeStrip(d, at, end, strip, v4, v1, rgb, w4, h4) {
  while (at + 4 <= end) {
    const id = d[at];
    const size = Math.min(end - at - 4, u24(d, at + 1) - 4);
    if (size < 0) fail('bad-record', 'a Cinepak chunk has an impossible size');
    const body = at + 4;
    if (id >= 0x20 && id <= 0x27) readCodebook(id & 2 ? v1 : v4, id, d, body, body + size);
    else if (id >= 0x30 && id <= 0x32) return readVectors(id, d, body, body + size, strip, v4, v1, rgb, w4, h4);
    at = body + size;
  }
}

// A codebook chunk: full or selective (a 32-bit mask before each 32 entries),
// colour (4 luma + u + v) or grey (4 luma). Entries become four RGB pixels.
function readCodebook(book, id, d, at, end) {
  const n = id & 4 ? 4 : 6,
    selective = id & 1;
  let flag = 0,
    mask = 1;
  for (let i = 0; i < 256; ++i) {
    if (selective && !(mask >>>= 1)) {
      if (at + 4 > end) break;
      flag = u32(d, at);
      at += 4;
      mask = 0x80000000;
    }
    if (selective && !(flag & mask)) continue;
    if (at + n > end) break;
    const u = n === 6 ? (d[at + 4] << 24) >> 24 : 0,
      v = n === 6 ? (d[at + 5] << 24) >> 24 : 0;
    for (let k = 0; k < 4; ++k) {
      const y = d[at + k],
        p = i * 12 + k * 3;
      book[p] = clamp(y + 2 * v);
      book[p + 1] = clamp(y - Math.trunc(u / 2) - v);
      book[p + 2] = clamp(y + 2 * u);
    }
    at += n;
  }
}

// Vectors: 0x30 key (a bit per block: V4 or V1), 0x31 inter (a bit to code
// the block, then one for V4 or V1), 0x32 all V1.
function readVectors(id, d, at, end, strip, v4, v1, rgb, w4, h4) {
  let flag = 0,
    mask = 0;
  const nextBit = () => {
    if (!(mask >>>= 1)) {
      if (at + 4 > end) fail('bad-record', 'a Cinepak vector chunk ends early');
      flag = u32(d, at);
      at += 4;
      mask = 0x80000000;
    }
    return (flag & mask) !== 0;
  };
  const put = (book, entry, pixel, x, y) => {
    if (x >= w4 || y >= h4) return;
    const s = entry * 12 + pixel * 3,
      t = (y * w4 + x) * 3;
    rgb[t] = book[s];
    rgb[t + 1] = book[s + 1];
    rgb[t + 2] = book[s + 2];
  };
  for (let y = strip.y1; y < strip.y2; y += 4)
    for (let x = strip.x1; x < strip.x2; x += 4) {
      if (id === 0x31 && !nextBit()) continue;
      const four = id !== 0x32 && nextBit();
      if (at + (four ? 4 : 1) > end) fail('bad-record', 'a Cinepak vector chunk ends early');
      for (let q = 0; q < 4; ++q) {
        const qx = x + (q & 1) * 2,
          qy = y + (q >> 1) * 2;
        for (let k = 0; k < 4; ++k) {
          const px = qx + (k & 1),
            py = qy + (k >> 1);
          if (four) put(v4, d[at + q], k, px, py);
          else put(v1, d[at], q, px, py);
        }
      }
      at += four ? 4 : 1;
    }
}
