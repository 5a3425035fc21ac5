// Memory of the web viewer on a large object movie, in headless Chromium:
// the renderer's resident memory (and the GPU process's) while turning
// through views, and the time to the default view beside a bare fetch of the
// bytes it needs in the same page.
//   node bench/viewer_memory.mjs MOVIE [VIEWS]   (pxflatten from build/bin, or PXFLATTEN)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import * as s from '../tests/viewer/support.mjs';

const [file, count = '100'] = process.argv.slice(2);
const name = file.split('/').pop();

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

const server = await s.serve([file]);
const browser = await s.launch();
const root = browser.process().pid;
try {
  // PX_VIEW_BUDGET (bytes) sets the viewer's budget of decoded views.
  const page = await s.openViewer(browser, `${server.base}/viewer/index.html`);
  await page.evaluate(async (src, budget) => {
    const { openMovie } = await import('./src/viewer.js');
    window.pxViewer = openMovie(document.getElementById('viewer'), src, budget ? { viewBudget: budget } : {});
  }, `/movies/${name}`, Number(process.env.PX_VIEW_BUDGET ?? 0));
  const shown = await s.waitForEvent(page, 'defaultview', 120000);
  if (shown.name === 'error') throw new Error(shown.detail.message);
  const info = await page.evaluate(() => {
    const v = window.pxViewer, o = v.object, cur = o.current().sample;
    const records = v.movie.tracks.filter((t) => ['pnvx', 'obje'].includes(t.mediaType)).map((t) => t.samples[0]);
    return { columns: o.scene.columns, rows: o.scene.rows, column: o.column, row: o.row, shownAt: v.timings.defaultView,
      ranges: [[0, v.timings.moov ? records.reduce((n, x) => Math.max(n, x.offset + x.size), 0) : 0], [cur.offset, cur.offset + cur.size]] };
  });
  // The same bytes (movie resource and records, then the default view) fetched bare in the same page, one after the other.
  const bare = await page.evaluate(async (url, ranges) => {
    const t0 = performance.now();
    for (const [start, end] of ranges) await (await fetch(url, { headers: { Range: `bytes=${start}-${end - 1}` } })).arrayBuffer();
    return performance.now() - t0;
  }, `/movies/${name}`, info.ranges);
  let renderer = processMemory('renderer', root), gpu = processMemory('gpu-process', root), peakRss = renderer.rss, peakPage = renderer.largest;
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
  const received = await page.evaluate(() => window.pxViewer.source.received);
  const inside = await page.evaluate(() => {
    const v = window.pxViewer, src = v.source;
    return { heapMB: Math.round(performance.memory.usedJSHeapSize / 1e6), totalHeapMB: Math.round(performance.memory.totalJSHeapSize / 1e6),
      decodedMB: Math.round(v.views.bytes / 1e6), cached: v.views.entries.size, recentMB: Math.round(src.recent.reduce((n, c) => n + c.bytes.length, 0) / 1e6), waiters: src.waiters.length };
  });
  console.log(`inside the page: ${JSON.stringify(inside)}`);
  console.log(`movie ${name}: ${(statSync(file).size / 2 ** 30).toFixed(2)} GiB, ${info.columns} x ${info.rows} views`);
  console.log(`default view: ${info.shownAt.toFixed(0)} ms after the viewer started; its bytes fetched bare: ${bare.toFixed(0)} ms`);
  console.log(`turned through ${count} views in ${seconds.toFixed(1)} s; fetched ${(received / 1e6).toFixed(0)} MB`);
  console.log(`the page's renderer: ${atStartPage.toFixed(0)} MB resident with the default view shown; peak while turning ${peakPage.toFixed(0)} MB (its process peak ${renderer.largestPeak.toFixed(0)} MB), now ${renderer.largest.toFixed(0)} MB`);
  console.log(`all ${renderer.count} renderer processes of the browser: ${atStart.toFixed(0)} MB, peak ${peakRss.toFixed(0)} MB`);
  console.log(`GPU process: ${gpu.rss.toFixed(0)} MB resident (peak ${gpu.peak.toFixed(0)} MB)`);
} finally {
  await browser.close();
  await server.stop();
}
