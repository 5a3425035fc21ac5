// A module worker that decodes raw and Cinepak pictures, so that a large one
// does not hold up the page. It answers each job { id, want, info, data,
// resize } with { id, bitmap } (want 'bitmap': an ImageBitmap, scaled to
// `resize` when given), { id, pixels } (want 'pixels': { width, height,
// rgba, indices? }), or { id, error: { code, message } }.
import { decodePixels } from './pixels.js';

// Raw pictures made into bitmaps decode into one scratch array, which
// createImageBitmap copies at once: large ones leave no garbage of their size.
let scratch = new Uint8ClampedArray(0);

self.onmessage = async ({ data: job }) => {
  try {
    if (job.want === 'pixels') {
      const p = decodePixels(job.info, job.data);
      const transfer = [p.rgba.buffer, ...(p.indices ? [p.indices.buffer] : [])];
      return self.postMessage({ id: job.id, pixels: p }, { transfer });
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
