// Pixels of the formats the viewer decodes itself: { width, height, rgba, indices? }.
import { fail } from './bytes.js';
import { decodeRaw } from './raw.js';
import { decodeCinepak } from './cinepak.js';

// `out` (width x height x 4 bytes) receives a raw picture's pixels instead of a new array.
export function decodePixels(info, data, out) {
  if (info.codec === 'raw ') return decodeRaw(info, data, out);
  if (info.codec === 'cvid') return decodeCinepak(info.width, info.height, data);
  fail('codec', `pictures in the ${info.codec} format cannot be decoded here`);
}
