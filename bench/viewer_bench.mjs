// Streaming benchmark of the web viewer in Chromium with network emulation
// (bandwidth and latency): for each shape, the time from the start of the
// page's navigation (the page and the viewer's modules come over the same
// link) until the preview is painted and until the default view is complete,
// for the flattened file and its unflattened source, beside the ideal (the
// bytes a viewer needs for that moment divided by the nominal bandwidth) and
// beside a bare fetch of those bytes on the same emulated link.
//   node bench/viewer_bench.mjs BASE_URL LABEL=SOURCE.mov,FLAT.mov...
//   PX_BENCH_MBITS (default "1 10"), PX_BENCH_LATENCY_MS (default 40),
//   PX_BENCH_BARS: labels held to the bars below ("8x2 pan 90|hot spots"): at 1 Mbit/s the default view
//   within 1.15 x the ideal and sooner than the source; at 10 Mbit/s, page load included, the preview
//   painted within 1.5 x (page + movie resource + records + preview) / bandwidth + 3 round trips and the
//   default view within 1.3 x its ideal ((page + the bytes it needs) / bandwidth + 3 round trips)
import { readFileSync } from 'node:fs';
import * as s from '../tests/viewer/support.mjs';
import { parseMovie } from '../viewer/src/movie.js';
import { describeVR } from '../viewer/src/vr.js';

const [base, ...entries] = process.argv.slice(2);
const shapes = entries.map((e) => {
  const [label, files] = e.split('=');
  const [source, flat] = files.split(',');
  return { label, source, flat };
});
const MBITS = (process.env.PX_BENCH_MBITS ?? '1 10').split(/\s+/).filter(Boolean).map(Number);
const LATENCY = Number(process.env.PX_BENCH_LATENCY_MS ?? 40);
const BARS = (process.env.PX_BENCH_BARS ?? '').split('|').filter(Boolean);
const IDEAL_BAR = 1.15;
const FIRST_PAINT = { mbit: 10, preview: 1.5, view: 1.3, roundTrips: 3 };
const name = (file) => file.split('/').pop();

// What a viewer needs of a file: its movie resource, the VR records, the preview and the samples of the default view.
async function needs(file) {
  const b = readFileSync(file);
  let moov, moovAt;
  for (let at = 0; at + 8 <= b.length; ) {
    const size = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'moov') (moov = new Uint8Array(b.subarray(at, at + size))), (moovAt = at);
    at += size || b.length;
  }
  const movie = await parseMovie(moov);
  const scene = await describeVR(movie, async (o, n) => new Uint8Array(b.subarray(o, o + n)));
  const records = movie.tracks.filter((t) => ['pnvx', 'pano', 'obje', 'STpn'].includes(t.mediaType)).reduce((n, t) => n + t.samples.reduce((m, x) => m + x.size, 0), 0);
  const preview = scene.preview?.sample?.size ?? scene.preview?.bytes?.length ?? 0;
  return { moov: moov.length, moovAt, records, preview, scene, total: b.length };
}

async function openPage(browser, url, mbit) {
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 508, deviceScaleFactor: 1 });
  const cdp = await page.createCDPSession();
  // A one-byte buffer: the agent keeps no copies of the responses in the renderer.
  await cdp.send('Network.enable', { maxTotalBufferSize: 1, maxResourceBufferSize: 1 });
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: LATENCY, downloadThroughput: (mbit * 1e6) / 8, uploadThroughput: (mbit * 1e6) / 8 });
  // Each viewer event with the time since the navigation started (performance.now()'s origin).
  await page.evaluateOnNewDocument(() => {
    window.pxAt = {};
    for (const n of ['preview', 'defaultview', 'complete', 'error'])
      document.addEventListener(`pxview:${n}`, (e) => (window.pxAt[n] ??= { at: performance.now(), detail: e.detail }), true);
  });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  return page;
}

async function waitFor(page, event, ms) {
  for (const t0 = Date.now(); Date.now() - t0 < ms; await new Promise((r) => setTimeout(r, 25))) {
    const e = await page.evaluate((n) => window.pxAt[n] ?? (window.pxAt.error && { error: window.pxAt.error.detail }), event);
    if (e?.error) throw new Error(e.error.message);
    if (e) return e.at / 1000;
  }
  throw new Error(`no '${event}' within ${ms / 1000} s`);
}

// A bare streaming fetch of the same file on the same emulated link: seconds from the
// navigation's start until each of `counts` bytes (ascending) had come in.
async function linkTimes(browser, mbit, file, counts) {
  const page = await openPage(browser, `${base}/viewer/index.html`, mbit);
  const times = await page.evaluate(async (url, counts) => {
    const reader = (await fetch(url, { cache: 'no-store' })).body.getReader(), out = [];
    for (let got = 0; out.length < counts.length; ) {
      const { done, value } = await reader.read();
      if (done) break;
      got += value.length;
      while (out.length < counts.length && got >= counts[out.length]) out.push(performance.now() / 1000);
    }
    reader.cancel();
    return out;
  }, `/movies/${name(file)}`, counts);
  await page.close();
  return times;
}

async function measure(browser, mbit, file) {
  const page = await openPage(browser, `${base}/viewer/index.html?src=/movies/${name(file)}`, mbit);
  const limit = 600000;
  const view = await waitFor(page, 'defaultview', limit);
  const preview = await page.evaluate(() => window.pxAt.preview?.at / 1000 ?? null);
  // The page's own bytes: the document and the viewer's modules, as they came over the link.
  const pageBytes = await page.evaluate(() => [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
    .filter((e) => !e.name.includes('/movies/')).reduce((n, e) => n + e.transferSize, 0));
  const drawn = await page.evaluate(() => {
    const v = window.pxViewer;
    return v.object ? { view: v.object.current().index } : { tiles: [...(v.tilesDrawn?.() ?? v.panorama.tilesInView())] };
  });
  await page.close();
  return { view, preview, drawn, pageBytes };
}

const browser = await s.launch({ networkEnabled: false });
// A first page brings up the browser's GPU process, which a browser in use already has running.
await (async () => {
  const page = await openPage(browser, `${base}/viewer/index.html?src=/movies/${name(shapes[0].flat)}`, 1000);
  await waitFor(page, 'complete', 60000);
  await page.close();
})();

const rows = [];
for (const mbit of MBITS) {
  const bytesPerSecond = (mbit * 1e6) / 8;
  for (const sh of shapes) {
    process.stderr.write(`${mbit} Mbit/s ${sh.label} ... `);
    const flat = await measure(browser, mbit, sh.flat), source = await measure(browser, mbit, sh.source);
    const n = await needs(sh.flat), ns = await needs(sh.source);
    const samples = (need, drawn) => (need.scene.kind === 'panorama' ? drawn.tiles.map((i) => need.scene.tiles.samples[i]) : [need.scene.track.samples[drawn.view]]);
    const viewBytes = n.moov + n.records + n.preview + samples(n, flat.drawn).reduce((a, x) => a + x.size, 0);
    const previewBytes = n.preview ? n.moov + n.records + n.preview : null;
    const link = await linkTimes(browser, mbit, sh.flat, previewBytes ? [previewBytes, viewBytes] : [viewBytes]);
    // The most flattening can gain here: the bytes a viewer reading the source in file order
    // receives before the default view is complete (through its last sample, and the movie resource) over the flattened file's need.
    const lastEnd = Math.max(...samples(ns, source.drawn).map((x) => x.offset + x.size));
    const sourceInOrder = lastEnd + (ns.moovAt > lastEnd ? ns.moov : 0);
    rows.push({ mbit, label: sh.label, flat, source, viewBytes, ideal: viewBytes / bytesPerSecond, withPage: (viewBytes + flat.pageBytes) / bytesPerSecond, idealPreview: previewBytes && previewBytes / bytesPerSecond,
      linkView: link.at(-1), linkPreview: previewBytes ? link[0] : null, ceiling: sourceInOrder / viewBytes, tiles: flat.drawn.tiles?.length ?? 1 });
    process.stderr.write('done\n');
  }
}
await browser.close();

const f = (v, w = 6) => (v == null || Number.isNaN(v) ? '-'.padStart(w) : v.toFixed(2).padStart(w));
console.log(`Seconds from the start of the page's navigation in Chromium (${LATENCY} ms latency; the page and the viewer's modules come over the link too).`);
console.log('ideal: the bytes needed (movie resource + VR records + preview + the default view\'s tiles) / the nominal bandwidth;');
console.log('link: when a bare fetch of the flattened file on the same emulated link had received those bytes; ceiling: the most the');
console.log('file order allows (bytes a viewer receives of the source, in file order, before its default view is complete / the ideal bytes).');
console.log('');
console.log('page: the ratio to the ideal with the page\'s own bytes (document and modules) added.');
console.log('');
console.log('link      shape                  tiles  needed KB page KB | preview ideal | default view: flat  ideal  ratio   page   link  ratio  source  gain ceiling');
for (const r of rows)
  console.log(`${String(r.mbit).padStart(3)} Mbit/s ${r.label.padEnd(22)} ${String(r.tiles).padStart(5)} ${(r.viewBytes / 1024).toFixed(0).padStart(10)} ${(r.flat.pageBytes / 1024).toFixed(0).padStart(7)} | ${f(r.flat.preview)} ${f(r.idealPreview, 5)} |` +
    `              ${f(r.flat.view)} ${f(r.ideal)} ${f(r.flat.view / r.ideal)} ${f(r.flat.view / r.withPage)} ${f(r.linkView)} ${f(r.flat.view / r.linkView)} ${f(r.source.view, 7)} ${f(r.source.view / r.flat.view, 5)} ${f(r.ceiling, 7)}`);
let failed = 0;
if (BARS.length) console.log(`\nBars at 1 Mbit/s: the default view complete within ${IDEAL_BAR} x the ideal and sooner than the source.`);
for (const r of rows.filter((r) => r.mbit === 1 && BARS.includes(r.label))) {
  const within = r.flat.view <= IDEAL_BAR * r.ideal, sooner = r.flat.view < r.source.view;
  failed += !(within && sooner);
  console.log(`  ${r.label}: ${f(r.flat.view)} s against ${f(IDEAL_BAR * r.ideal)} s (${within ? 'met' : 'MISSED'}); source ${f(r.source.view)} s (${sooner ? 'sooner' : 'NOT sooner'}), ` +
    `${(r.source.view / r.flat.view).toFixed(2)}x of at most ${r.ceiling.toFixed(2)}x`);
}
// First paint with the page's own load: each ideal is (page + bytes needed) / bandwidth + round trips.
const firstPaint = rows.filter((r) => r.mbit === FIRST_PAINT.mbit);
if (firstPaint.length) {
  const trips = (FIRST_PAINT.roundTrips * LATENCY) / 1000,
    bps = (FIRST_PAINT.mbit * 1e6) / 8;
  console.log(`\nFirst paint at ${FIRST_PAINT.mbit} Mbit/s, ${LATENCY} ms latency, page load included: ideal = (page + bytes needed) / bandwidth + ${FIRST_PAINT.roundTrips} round trips;`);
  console.log(`bars: the preview within ${FIRST_PAINT.preview} x its ideal, the default view within ${FIRST_PAINT.view} x its ideal.`);
  console.log('shape                   page KB | preview  ideal  ratio | default view  ideal  ratio');
  for (const r of firstPaint) {
    const previewIdeal = r.idealPreview == null ? null : (r.flat.pageBytes + r.idealPreview * bps) / bps + trips;
    const viewIdeal = (r.flat.pageBytes + r.viewBytes) / bps + trips;
    const held = BARS.includes(r.label);
    const previewMet = previewIdeal == null || (r.flat.preview != null && r.flat.preview <= FIRST_PAINT.preview * previewIdeal),
      viewMet = r.flat.view <= FIRST_PAINT.view * viewIdeal;
    if (held) failed += !(previewMet && viewMet);
    const verdict = (met) => (held ? (met ? ' met' : ' MISSED') : '');
    console.log(`${r.label.padEnd(22)} ${(r.flat.pageBytes / 1024).toFixed(0).padStart(8)} | ${f(r.flat.preview, 7)} ${f(previewIdeal)} ${f(r.flat.preview / previewIdeal)}${verdict(previewMet)} |` +
      `       ${f(r.flat.view)} ${f(viewIdeal)} ${f(r.flat.view / viewIdeal)}${verdict(viewMet)}`);
  }
}
process.exitCode = failed ? 1 : 0;
