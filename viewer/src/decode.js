// Decoding one picture sample given its image description: JPEG and PNG by
// the browser, raw and Cinepak by the viewer's own decoders.
import { fail } from './bytes.js';
import { decodeRaw } from './raw.js';
import { decodeCinepak } from './cinepak.js';

const BROWSER = { jpeg: 'image/jpeg', 'png ': 'image/png' };
const NAMES = { jpeg: 'JPEG', 'png ': 'PNG', 'raw ': 'raw', cvid: 'Cinepak' };

// The fields of an image description (a Bytes over the 'stsd' entry or the
// free-standing record) that decoding needs.
export function imageDescription(d) {
  const o = d.start;
  const info = { codec: d.fourcc(o + 4), width: d.u16(o + 32), height: d.u16(o + 34), depth: d.u16(o + 82), palette: null };
  if (d.s16(o + 84) === 0 && d.end - o >= 94) {
    const count = d.u16(o + 92) + 1;
    info.palette = [];
    for (let i = 0; i < count && o + 94 + 8 * i + 8 <= d.end; ++i) {
      const e = o + 94 + 8 * i;
      info.palette[d.u16(e)] = [d.u16(e + 2) >> 8, d.u16(e + 4) >> 8, d.u16(e + 6) >> 8];
    }
  }
  if (!info.width || !info.height) fail('bad-record', 'an image description has no size');
  return info;
}

export const canDecode = (codec) => codec in NAMES;
export const codecName = (codec) => NAMES[codec] ?? `'${codec}'`;

// Resolves with something drawImage() takes (an ImageBitmap) of the picture.
export async function decodePicture(info, data) {
  if (info.codec in BROWSER) {
    try {
      return await createImageBitmap(new Blob([data], { type: BROWSER[info.codec] }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    } catch {
      fail('bad-record', `a ${codecName(info.codec)} picture could not be decoded`);
    }
  }
  const pixels = decodePixels(info, data);
  return createImageBitmap(new ImageData(pixels.rgba, pixels.width, pixels.height));
}

// Pixels decoded by the viewer itself: { width, height, rgba, indices? }.
export function decodePixels(info, data) {
  if (info.codec === 'raw ') return decodeRaw(info, data);
  if (info.codec === 'cvid') return decodeCinepak(info.width, info.height, data);
  fail('codec', `pictures in the ${codecName(info.codec)} format cannot be shown by this viewer`);
}

// Hot-spot pictures: one ID per pixel. 8-bit raw pictures hold the IDs as
// indices; grey PNG pictures (what `pxflatten make` writes) as their values,
// decoded by the browser without colour conversion.
export async function decodeHotSpots(info, data) {
  let p;
  if (info.codec in BROWSER) {
    const bitmap = await decodePicture(info, data);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    p = { width: bitmap.width, height: bitmap.height, rgba: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
  } else {
    p = decodePixels(info, data);
  }
  if (p.indices) return { width: p.width, height: p.height, ids: p.indices };
  const ids = new Uint8Array(p.width * p.height);
  for (let i = 0; i < ids.length; ++i) ids[i] = p.rgba[4 * i];
  return { width: p.width, height: p.height, ids };
}
