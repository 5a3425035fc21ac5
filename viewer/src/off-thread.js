// Raw and Cinepak decoding, and hot-spot pictures read back as IDs, in a
// module worker (decode-worker.js), with the page's own thread as the
// fallback where workers cannot run (no Worker, a worker that fails to
// load): the same pictures either way.
import { ViewerError } from './bytes.js';
import { decodePixels } from './pixels.js';
import { hotSpotIds } from './spot-ids.js';

let worker = null;
let unavailable = typeof Worker === 'undefined';
let nextId = 1;
const jobs = new Map(); // id -> { message, resolve, reject }

// Where decoding happened, for tests and benchmarks: jobs done by the worker and on the page's thread.
export const decodedBy = { worker: 0, page: 0 };

function startWorker() {
  if (worker || unavailable) return worker;
  try {
    worker = new Worker(new URL('./decode-worker.js', import.meta.url), { type: 'module', name: 'picture decoder' });
  } catch {
    unavailable = true;
    return null;
  }
  worker.onmessage = ({ data: answer }) => {
    const job = jobs.get(answer.id);
    if (!job) return;
    jobs.delete(answer.id);
    ++decodedBy.worker;
    if (answer.error) job.reject(new ViewerError(answer.error.code, answer.error.message));
    else job.resolve(answer.bitmap ?? answer.spots);
  };
  // A worker that cannot load (or dies) hands its jobs back to the page's thread, and no more go to it.
  worker.onerror = (e) => {
    e.preventDefault?.();
    worker?.terminate();
    worker = null;
    unavailable = true;
    const pending = [...jobs.values()];
    jobs.clear();
    for (const job of pending) onPage(job.message).then(job.resolve, job.reject);
  };
  return worker;
}

// Raw pictures made into bitmaps on the page's thread decode into one scratch
// array, which createImageBitmap copies at once (as the worker does).
let scratch = new Uint8ClampedArray(0);

async function onPage({ want, info, data, resize }) {
  ++decodedBy.page;
  if (want === 'ids') return hotSpotIds(info, data);
  const bytes = info.width * info.height * 4;
  if (info.codec === 'raw ' && scratch.length !== bytes) scratch = new Uint8ClampedArray(bytes);
  const p = decodePixels(info, data, info.codec === 'raw ' ? scratch : undefined);
  return createImageBitmap(new ImageData(p.rgba, p.width, p.height), resize ?? {});
}

function run(message) {
  const w = startWorker();
  if (!w) return onPage(message);
  return new Promise((resolve, reject) => {
    const id = nextId++;
    // The worker gets a copy of the bytes: the caller's array may be kept (a small object movie's views) or share its buffer.
    const copy = message.data.slice();
    jobs.set(id, { message, resolve, reject });
    w.postMessage({ id, want: message.want, info: message.info, data: copy, resize: message.resize }, [copy.buffer]);
  });
}

// An ImageBitmap of a raw or Cinepak picture, scaled to `resize` ({ resizeWidth, ... }) when given.
export const decodeBitmap = (info, data, resize) => run({ want: 'bitmap', info, data, resize });

// The IDs { width, height, ids } of a hot-spot picture (any codec the viewer reads).
export const decodeHotSpotIds = (info, data) => run({ want: 'ids', info, data });
