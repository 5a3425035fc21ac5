// Uncompressed ('raw ') pictures: 1-8 bit indices (colour or grey), 16-bit
// 1-5-5-5, 24-bit RGB and 32-bit ARGB, big-endian, rows padded to 16 bits
// (rows packed without padding are accepted when the size says so).
import { fail } from './bytes.js';

export function rowBytes(width, bits) {
  return Math.ceil((width * bits) / 16) * 2;
}

// Returns { width, height, rgba: Uint8ClampedArray, indices?: Uint8Array };
// `out` (of width x height x 4) is filled instead of a new array when given.
export function decodeRaw({ width, height, depth, palette }, data, out) {
  const grey = depth > 32;
  const bits = grey ? depth - 32 : depth;
  if (![1, 2, 4, 8, 16, 24, 32].includes(bits) || (grey && bits > 8)) fail('codec', `raw pictures of depth ${depth} are not supported`);
  const padded = rowBytes(width, bits),
    packed = Math.ceil((width * bits) / 8);
  const stride = data.length >= padded * height ? padded : packed;
  if (data.length < stride * height) fail('bad-record', 'a raw picture is shorter than its size');
  const rgba = out ?? new Uint8ClampedArray(width * height * 4);
  const indices = bits <= 8 ? new Uint8Array(width * height) : null;
  const colours = bits <= 8 ? (palette ?? defaultPalette(bits, grey)) : null;
  for (let y = 0, p = 0; y < height; ++y) {
    const row = y * stride;
    for (let x = 0; x < width; ++x, p += 4) {
      if (bits === 32) {
        rgba.set(data.subarray(row + 4 * x + 1, row + 4 * x + 4), p);
      } else if (bits === 24) {
        rgba.set(data.subarray(row + 3 * x, row + 3 * x + 3), p);
      } else if (bits === 16) {
        const v = (data[row + 2 * x] << 8) | data[row + 2 * x + 1];
        for (let k = 0; k < 3; ++k) {
          const c = (v >> (10 - 5 * k)) & 31;
          rgba[p + k] = (c << 3) | (c >> 2);
        }
      } else {
        const perByte = 8 / bits;
        const index = (data[row + Math.floor(x / perByte)] >> (8 - bits * ((x % perByte) + 1))) & ((1 << bits) - 1);
        indices[y * width + x] = index;
        const c = colours[index] ?? [0, 0, 0];
        rgba[p] = c[0];
        rgba[p + 1] = c[1];
        rgba[p + 2] = c[2];
      }
      rgba[p + 3] = 255;
    }
  }
  return { width, height, rgba, indices };
}

// The standard tables used when a picture carries none: grey ramps from white
// to black, and for 8-bit colour the 6x6x6 cube followed by ramps of red,
// green, blue and grey.
export function defaultPalette(bits, grey) {
  const n = 1 << bits;
  if (grey || bits < 8) return Array.from({ length: n }, (_, i) => Array(3).fill(255 - Math.round((i * 255) / (n - 1))));
  const levels = [255, 204, 153, 102, 51, 0];
  const out = [];
  for (const r of levels) for (const g of levels) for (const b of levels) out.push([r, g, b]);
  out.pop(); // black ends the table
  const ramp = [238, 221, 187, 170, 136, 119, 85, 68, 34, 17];
  for (const k of [0, 1, 2]) for (const v of ramp) out.push([0, 1, 2].map((i) => (i === k ? v : 0)));
  for (const v of ramp) out.push([v, v, v]);
  out.push([0, 0, 0]);
  return out;
}
