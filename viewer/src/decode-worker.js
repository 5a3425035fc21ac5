// A module worker that decodes raw and Cinepak pictures and reads hot-spot
// pictures back as IDs, so that a large one does not hold up the page. It
// answers each job { id, want, info, data, resize } with { id, bitmap } (want
// 'bitmap': an ImageBitmap, scaled to `resize` when given), { id, spots }
// (want 'ids': { width, height, ids }), or { id, error: { code, message } }.
import { decodePixels } from './pixels.js';
import { hotSpotIds } from './spot-ids.js';

// Raw pictures made into bitmaps decode into one scratch array, which
// createImageBitmap copies at once: large ones leave no garbage of their size.
let scratch = new Uint8ClampedArray(0);

self.onmessage = async ({ data: job }) => {
  try {
    if (job.want === 'ids') {
      const spots = await hotSpotIds(job.info, job.data);
      return self.postMessage({ id: job.id, spots }, { transfer: [spots.ids.buffer] });
    }
    const bytes = job.info.width * job.info.height * 4;
    if (job.info.codec === 'raw ' && scratch.length !== bytes) scratch = new Uint8ClampedArray(bytes);
    const p = decodePixels(job.info, job.data, job.info.codec === 'raw ' ? scratch : undefined);
    const bitmap = await createImageBitmap(new ImageData(p.rgba, p.width, p.height), job.resize ?? {});
    self.postMessage({ id: job.id, bitmap }, { transfer: [bitmap] });
  } catch (e) {
    self.postMessage({ id: job.id, error: { code: e.code ?? 'internal', message: e.message } });
  }
};
