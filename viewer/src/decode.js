// Decoding one picture sample given its image description: JPEG and PNG by
// the browser, raw and Cinepak by the viewer's own decoders in a worker.
import { fail } from './bytes.js';

// The decoders of raw and Cinepak pictures load when the first such picture comes (most movies hold JPEG).
const offThread = () => import('./off-thread.js');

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

// Resolves with something drawImage() takes (an ImageBitmap) of the picture;
// with `size` ({ width, height }), scaled to that size as it is decoded (a
// large object view kept at the size it is shown).
export async function decodePicture(info, data, size) {
  const scaled = size && (size.width !== info.width || size.height !== info.height);
  /** @type {ImageBitmapOptions} */
  const resize = scaled ? { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: 'high' } : {};
  if (info.codec in BROWSER) {
    if (scaled && info.codec === 'jpeg') {
      const picture = await decodeJpegReduced(info, data, resize);
      if (picture) return picture;
    }
    try {
      return await createImageBitmap(new Blob([data], { type: BROWSER[info.codec] }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none', ...resize });
    } catch {
      fail('bad-record', `a ${codecName(info.codec)} picture could not be decoded`);
    }
  }
  if (!canDecode(info.codec)) fail('codec', `pictures in the ${codecName(info.codec)} format cannot be shown by this viewer`);
  return (await offThread()).decodeBitmap(info, data, scaled ? resize : undefined);
}

// A JPEG shown smaller than it is stored, decoded at a reduced scale (the
// smallest eighth of its size that still covers the size shown: two to three
// times faster than a full decode) where the browser has an image decoder
// that takes a desired size, then scaled to the size shown. Null where that
// cannot be done (no such decoder, or a decoder that went below the size
// asked for): the caller decodes it in full.
async function decodeJpegReduced(info, data, resize) {
  if (typeof ImageDecoder !== 'function') return null;
  const eighths = Math.max(Math.ceil((8 * resize.resizeWidth) / info.width), Math.ceil((8 * resize.resizeHeight) / info.height));
  if (eighths >= 8) return null;
  let decoder, frame;
  try {
    decoder = new ImageDecoder({
      data,
      type: 'image/jpeg',
      colorSpaceConversion: 'none',
      desiredWidth: Math.ceil((info.width * eighths) / 8),
      desiredHeight: Math.ceil((info.height * eighths) / 8),
    });
    frame = (await decoder.decode()).image;
    if (frame.displayWidth < resize.resizeWidth || frame.displayHeight < resize.resizeHeight) return null;
    return await createImageBitmap(frame, resize);
  } catch {
    return null; // decoded again in full, which reports a picture that cannot be decoded
  } finally {
    frame?.close();
    decoder?.close();
  }
}

// Hot-spot pictures: one ID per pixel ({ width, height, ids }), decoded off the page's thread (spot-ids.js).
export async function decodeHotSpots(info, data) {
  if (!canDecode(info.codec)) fail('codec', `hot-spot pictures in the ${codecName(info.codec)} format cannot be read by this viewer`);
  return (await offThread()).decodeHotSpotIds(info, data);
}
