// Hot-spot pictures as one ID per pixel: { width, height, ids }. 8-bit raw
// pictures hold the IDs as indices; pictures in a format the browser decodes
// (8-bit grey PNG, as `pxflatten make` stores them) hold them as grey levels,
// read back unchanged (no colour conversion, no premultiplication: the alpha
// is opaque). Runs in the decoding worker, or on the page where it cannot.
import { fail } from './bytes.js';
import { decodePixels } from './pixels.js';

const BROWSER = { jpeg: 'image/jpeg', 'png ': 'image/png' };

export async function hotSpotIds(info, data) {
  if (info.codec in BROWSER) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([data], { type: BROWSER[info.codec] }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    } catch {
      fail('bad-record', 'a hot-spot picture could not be decoded');
    }
    const { width, height } = bitmap;
    const ctx = /** @type {OffscreenCanvasRenderingContext2D} */ (new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true }));
    ctx.drawImage(bitmap, 0, 0);
    bitmap.close();
    return { width, height, ids: greyLevels(ctx.getImageData(0, 0, width, height).data, width * height) };
  }
  const p = decodePixels(info, data);
  if (p.indices) return { width: p.width, height: p.height, ids: p.indices };
  return { width: p.width, height: p.height, ids: greyLevels(p.rgba, p.width * p.height) };
}

function greyLevels(rgba, count) {
  const ids = new Uint8Array(count);
  for (let i = 0; i < count; ++i) ids[i] = rgba[4 * i];
  return ids;
}
