// Memory and first view of the web viewer on a large object movie, in
// headless Chromium: the renderer's resident memory (and the GPU process's)
// while turning through views, against the bar of 400 MB; and the time to the
// default view beside a bare fetch of the bytes it needs (the movie resource,
// the VR records and the default view, in as few requests as the file's
// order allows) in a fresh page of the same browser, against the bar of 1.2 x.
// The driver's network agent is left off (PX_BENCH_DEVTOOLS_NETWORK=1 keeps
// it): it keeps a copy of every response in the renderer, which a user's
// browser does not. A first page brings up the GPU process, as a browser in
// use has it.
//   node bench/viewer_memory.mjs MOVIE [VIEWS]   (pxflatten from build/bin, or PXFLATTEN)
//   PX_VIEW_BUDGET (bytes): the viewer's budget of decoded views; PX_BENCH_RUNS: first views timed (default 3);
//   PX_BENCH_MBITS: the first views timed on an emulated link of this many Mbit/s with PX_BENCH_LATENCY_MS
//   (default 40) of latency (default: unthrottled, where decoding outweighs the transfer)
import { readFileSync, readdirSync, statSync, openSync, readSync, closeSync } from 'node:fs';
import * as s from '../tests/viewer/support.mjs';
import { parseMovie } from '../viewer/src/movie.js';
import { describeVR } from '../viewer/src/vr.js';
import { ObjectRenderer } from '../viewer/src/object.js';

const MEMORY_BAR_MB = 400,
  FIRST_VIEW_BAR = 1.2;
const [file, count = '100'] = process.argv.slice(2);
const name = file.split('/').pop();
const runs = Number(process.env.PX_BENCH_RUNS ?? 3);
const budget = Number(process.env.PX_VIEW_BUDGET ?? 0);
const mbits = Number(process.env.PX_BENCH_MBITS ?? 0),
  latency = Number(process.env.PX_BENCH_LATENCY_MS ?? 40);

// Resident and peak memory (MB) of this browser's processes of one type
// (descendants of `root`; other browsers on the machine are not counted), summed.
function processMemory(type, root) {
  const parent = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p)))
    try {
      parent.set(Number(pid), Number(readFileSync(`/proc/${pid}/stat`, 'latin1').replace(/^.*\) /, '').split(' ')[1]));
    } catch {}
  const ours = (pid) => {
    for (let p = pid, n = 0; p > 1 && n < 64; p = parent.get(p), ++n) if (p === root) return true;
    return false;
  };
  let rss = 0, peak = 0, count = 0, largest = 0, largestPeak = 0;
  for (const pid of parent.keys()) {
    if (!ours(pid)) continue;
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!cmd.includes(`--type=${type}`)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'latin1');
      ++count;
      const r = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024, h = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024;
      rss += r;
      peak += h;
      largest = Math.max(largest, r);
      largestPeak = Math.max(largestPeak, h);
    } catch {}
  }
  return { rss, peak, count, largest, largestPeak }; // largest: the page's renderer (the others are idle)
}

// Bytes [offset, offset + size) of the file, read here (the movie can be larger than a Node buffer).
function readPart(offset, size) {
  const fd = openSync(file, 'r'), out = new Uint8Array(size);
  try {
    readSync(fd, out, 0, size, offset);
  } finally {
    closeSync(fd);
  }
  return out;
}

// The byte ranges the default view needs, merged where they touch (or nearly: within 64 KB, as the viewer's reads do).
async function neededRanges() {
  const ranges = [];
  for (let at = 0, total = statSync(file).size; at + 8 <= total; ) {
    const head = readPart(at, 16), dv = new DataView(head.buffer);
    const size = dv.getUint32(0) === 1 ? dv.getUint32(8) * 2 ** 32 + dv.getUint32(12) : dv.getUint32(0) || total - at;
    if (String.fromCharCode(...head.subarray(4, 8)) === 'moov') {
      ranges.push([at, at + size]);
      const movie = await parseMovie(readPart(at, size));
      const scene = await describeVR(movie, async (o, n) => (ranges.push([o, o + n]), readPart(o, n)));
      const o = new ObjectRenderer({ getContext: () => null, width: 640, height: 480 }, scene);
      const view = o.current().sample;
      ranges.push([view.offset, view.offset + view.size]);
      break;
    }
    at += size;
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const merged = [];
  for (const r of ranges) {
    const last = merged.at(-1);
    if (last && r[0] - last[1] <= 64 << 10) last[1] = Math.max(last[1], r[1]);
    else merged.push([...r]);
  }
  return merged;
}

async function openPage(browser, throttled = false) {
  const page = await s.openViewer(browser, `${server.base}/viewer/index.html`);
  if (throttled && mbits) {
    const cdp = await page.createCDPSession();
    // A one-byte buffer: this agent keeps no copies of the responses.
    await cdp.send('Network.enable', { maxTotalBufferSize: 1, maxResourceBufferSize: 1 });
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency, downloadThroughput: (mbits * 1e6) / 8, uploadThroughput: (mbits * 1e6) / 8 });
  }
  return page;
}

async function openMovieIn(page) {
  await page.evaluate(
    async (src, budget) => {
      const { openMovie } = await import('./src/viewer.js');
      window.pxViewer = openMovie(document.getElementById('viewer'), src, budget ? { viewBudget: budget } : {});
    },
    `/movies/${name}`,
    budget,
  );
  const shown = await s.waitForEvent(page, 'defaultview', 120000);
  if (shown.name === 'error') throw new Error(shown.detail.message);
  return page.evaluate(() => window.pxViewer.timings);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const server = await s.serve([file]);
const browser = await s.launch({ networkEnabled: process.env.PX_BENCH_DEVTOOLS_NETWORK === '1' });
const root = browser.process().pid;
try {
  const ranges = await neededRanges();
  const neededBytes = ranges.reduce((n, [a, b]) => n + b - a, 0);
  // A first page brings up the GPU process and the page's canvas drawing.
  {
    const warm = await openPage(browser);
    await openMovieIn(warm);
    await warm.close();
  }
  // The bare fetch in a fresh page, then the viewer in another, a few times.
  const bare = [], shownAt = [];
  let steps;
  for (let k = 0; k < runs; ++k) {
    const page = await openPage(browser, true);
    bare.push(
      await page.evaluate(
        async (url, ranges) => {
          const t0 = performance.now();
          for (const [start, end] of ranges) await (await fetch(url, { headers: { Range: `bytes=${start}-${end - 1}` } })).arrayBuffer();
          return performance.now() - t0;
        },
        `/movies/${name}`,
        ranges,
      ),
    );
    await page.close();
    const viewer = await openPage(browser, true);
    steps = await openMovieIn(viewer);
    shownAt.push(steps.defaultView);
    await viewer.close();
  }

  // Memory: a fresh page turns through `count` views.
  const page = await openPage(browser);
  await openMovieIn(page);
  const info = await page.evaluate(() => {
    const o = window.pxViewer.object;
    return { columns: o.scene.columns, rows: o.scene.rows, column: o.column, row: o.row };
  });
  let renderer = processMemory('renderer', root), gpu;
  let peakRss = renderer.rss, peakPage = renderer.largest;
  const atStart = renderer.rss, atStartPage = renderer.largest;
  const t0 = Date.now();
  for (let k = 1; k <= Number(count); ++k) {
    const column = ((info.column - 1 + k) % info.columns) + 1, row = ((info.row - 1 + Math.floor(k / info.columns)) % info.rows) + 1;
    const before = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'view').length);
    await page.evaluate((v) => window.pxViewer.setView(v), { column, row });
    await page.waitForFunction((n) => window.pxEvents.filter((e) => e.name === 'view').length > n, { timeout: 60000 }, before);
    const now = processMemory('renderer', root);
    peakRss = Math.max(peakRss, now.rss);
    peakPage = Math.max(peakPage, now.largest);
  }
  const seconds = (Date.now() - t0) / 1000;
  renderer = processMemory('renderer', root);
  gpu = processMemory('gpu-process', root);
  const browserProcess = (() => {
    const status = readFileSync(`/proc/${root}/status`, 'latin1');
    return { rss: Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024, peak: Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024 };
  })();
  const inside = await page.evaluate(() => {
    const v = window.pxViewer, src = v.source;
    return { heapMB: Math.round(performance.memory.usedJSHeapSize / 1e6), totalHeapMB: Math.round(performance.memory.totalJSHeapSize / 1e6),
      decodedMB: Math.round(v.views.bytes / 1e6), cached: v.views.entries.size, recentMB: Math.round(src.recent.reduce((n, c) => n + c.bytes.length, 0) / 1e6),
      waiters: src.waiters.length, receivedMB: Math.round(src.received / 1e6) };
  });
  const ms = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  const ratio = median(shownAt) / median(bare);
  console.log(`movie ${name}: ${(statSync(file).size / 2 ** 30).toFixed(2)} GiB, ${info.columns} x ${info.rows} views; the default view needs ${(neededBytes / 1e6).toFixed(2)} MB in ${ranges.length} request(s)`);
  console.log(`link: ${mbits ? `${mbits} Mbit/s with ${latency} ms latency` : 'unthrottled (loopback)'}`);
  console.log(`default view: ${ms(shownAt)} ms after the viewer started; its bytes fetched bare: ${ms(bare)} ms`);
  console.log(`  steps of the last run (ms): ${Object.entries(steps).map(([k, t]) => `${k} ${t.toFixed(0)}`).join(', ')}`);
  console.log(`turned through ${count} views in ${seconds.toFixed(1)} s (${((1000 * seconds) / Number(count)).toFixed(0)} ms a view); fetched ${inside.receivedMB} MB`);
  console.log(`inside the page: ${JSON.stringify(inside)}`);
  console.log(`the page's renderer: ${atStartPage.toFixed(0)} MB resident with the default view shown; peak while turning ${peakPage.toFixed(0)} MB (its process peak ${renderer.largestPeak.toFixed(0)} MB), now ${renderer.largest.toFixed(0)} MB`);
  console.log(`all ${renderer.count} renderer processes of the browser: ${atStart.toFixed(0)} MB, peak ${peakRss.toFixed(0)} MB`);
  console.log(`GPU process: ${gpu.rss.toFixed(0)} MB resident (peak ${gpu.peak.toFixed(0)} MB); browser process: ${browserProcess.rss.toFixed(0)} MB (peak ${browserProcess.peak.toFixed(0)} MB)`);
  const memoryMet = renderer.largestPeak < MEMORY_BAR_MB, viewMet = ratio <= FIRST_VIEW_BAR;
  console.log(`\nbars: renderer peak ${renderer.largestPeak.toFixed(0)} MB against ${MEMORY_BAR_MB} MB (${memoryMet ? 'met' : 'MISSED'}); ` +
    `default view ${ratio.toFixed(2)} x its bytes (medians) against ${FIRST_VIEW_BAR} x (${viewMet ? 'met' : 'MISSED'})`);
  process.exitCode = memoryMet && viewMet ? 0 : 1;
} finally {
  await browser.close();
  await server.stop();
}
