// Streaming benchmark of a tour in the web viewer: three panoramas made from
// a photo-like picture (the picture, itself, mirrored and upside down)
// linked 1 -> 2 -> 3 -> 1 and an object, as authored (movie resource at the
// end) and flattened, served by `pxflatten view` and opened in Chromium
// throttled to 1 Mbit/s with 40 ms latency. For each file: the seconds from
// the page's navigation until the default node's view is complete, beside its
// ideal ((movie resource + VR records + its preview + its view's tiles) /
// bandwidth); then a click on the link at the centre as soon as that view is
// complete, and the seconds from the click until the second node's arrival
// view is complete, beside its ideal (that view's tiles, still to come at the
// click, / bandwidth; the viewer is told to fetch nothing ahead for the
// links, so nothing of it comes before the click). Bars: the default node within 1.15 x its ideal, the
// second node within 1.3 x its ideal, both sooner than from the authored file
// (exit status 1 when one is missed).
//   node bench/viewer_tour.mjs PXFLATTEN PHOTO.jpg     (bench/viewer.sh runs it)
//   PX_BENCH_LATENCY_MS (default 40); PX_BENCH_ONLY=REGEX skips it unless "tour" matches
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as s from '../tests/viewer/support.mjs';
import * as p from '../tests/crosspart/photos.mjs';
import { parseMovie } from '../viewer/src/movie.js';
import { describeTour } from '../viewer/src/tour.js';

const [px, photo] = process.argv.slice(2);
if (process.env.PX_BENCH_ONLY && !new RegExp(process.env.PX_BENCH_ONLY).test('tour')) process.exit(0);
const MBIT = 1,
  LATENCY = Number(process.env.PX_BENCH_LATENCY_MS ?? 40),
  BYTES_PER_SECOND = (MBIT * 1e6) / 8;
const BARS = { first: 1.15, second: 1.3 };
const W = 8192,
  H = 2048,
  CANVAS = { width: 640, height: 480 };
const VIEWS = [
  { pan: 90, tilt: 0, fov: 50 },
  { pan: 300, tilt: 0, fov: 50 },
  { pan: 180, tilt: 0, fov: 50 },
];
const ARRIVAL = { pan: 200, tilt: 0, fov: 50 }; // of the link 1 -> 2, away from node 2's default view

// ---- the tour ----
const work = s.workDir();
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
const filters = [`scale=${W}:${H}`, `scale=${W}:${H},hflip`, `scale=${W}:${H},vflip`]; // the picture is W x H
filters.forEach((f, k) => ffmpeg('-i', photo, '-vf', f, '-q:v', '2', work.path(`node${k + 1}.jpg`)));
mkdirSync(work.path('vase'));
for (let i = 0; i < 6; ++i) ffmpeg('-i', photo, '-vf', `crop=640:480:${1000 * i}:600`, '-q:v', '3', work.path(`vase/${i}.jpg`));
const geometry = { width: W, height: H, maxPan: 360, coverage: 360 };
const rectAt = (view) => {
  const c = p.cylinderPoint(geometry, view.pan, view.tilt);
  return [Math.round(c.x - 60), Math.round(c.y - 60), Math.round(c.x + 60), Math.round(c.y + 60)];
};
const tour = {
  default: 1,
  nodes: [
    ...VIEWS.map((view, k) => ({ id: k + 1, name: `Room ${k + 1}`, photo: `node${k + 1}.jpg`, projection: 'cylindrical', coverage: 360, view })),
    { id: 4, name: 'Vase', frames: [...Array(6).keys()].map((i) => `vase/${i}.jpg`), rows: 1 },
  ],
  links: [
    { from: 1, to: 2, name: 'To room 2', rect: rectAt(VIEWS[0]), arrival: ARRIVAL },
    { from: 2, to: 3, name: 'To room 3', rect: rectAt(VIEWS[1]) },
    { from: 3, to: 1, name: 'To room 1', rect: rectAt(VIEWS[2]) },
  ],
};
writeFileSync(work.path('tour.json'), JSON.stringify(tour));
const files = { source: work.path('tour-source.mov'), flat: work.path('tour.mov') };
execFileSync(px, ['make', 'vrm2', files.source, '--tour', work.path('tour.json'), '--quiet']);
execFileSync(px, ['--quiet', files.source, files.flat]);

// ---- what a viewer needs ----
// The movie resource, every world and node sample, and the node's scene, read with the viewer's own parsers.
async function needs(file) {
  const b = readFileSync(file);
  let moov;
  for (let at = 0; at + 8 <= b.length;) {
    const size = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'moov') moov = new Uint8Array(b.subarray(at, at + size));
    at += size || b.length;
  }
  const movie = await parseMovie(moov);
  const read = async (o, n) => new Uint8Array(b.subarray(o, o + n));
  const t = await describeTour(movie, read);
  const records = movie.tracks.filter((k) => ['pnvx', 'pano', 'obje'].includes(k.mediaType)).reduce((n, k) => n + k.samples.reduce((m, x) => m + x.size, 0), 0);
  return { moov: moov.length, records, scene: (id) => t.scene(t.byId.get(id)), total: b.length };
}

// ---- the viewer ----
async function openPage(browser, file) {
  const page = await browser.newPage();
  await page.setViewport({ width: CANVAS.width, height: CANVAS.height + 28, deviceScaleFactor: 1 });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: LATENCY,
    downloadThroughput: BYTES_PER_SECOND,
    uploadThroughput: BYTES_PER_SECOND,
  });
  // Every viewer event and the pointer's press, with the time since the navigation started.
  await page.evaluateOnNewDocument(() => {
    window.pxAt = [];
    for (const n of ['node', 'defaultview', 'complete', 'hotspot', 'error'])
      document.addEventListener(`pxview:${n}`, (e) => window.pxAt.push({ name: n, at: performance.now(), detail: e.detail }), true);
    document.addEventListener('pointerdown', () => (window.pxClickAt ??= performance.now()), true);
  });
  // Nothing fetched ahead for the links (ahead=0): from the click, each file gives what its layout gives.
  await page.goto(`${server.base}/viewer/index.html?src=/movies/${file.split('/').pop()}&ahead=0`, { waitUntil: 'domcontentloaded' });
  return page;
}

async function waitFor(page, name, node, ms = 900000) {
  for (const t0 = Date.now(); Date.now() - t0 < ms; await new Promise((r) => setTimeout(r, 20))) {
    const e = await page.evaluate((name, node) => window.pxAt.find((e) => e.name === 'error' || (e.name === name && e.detail.node === node)), name, node);
    if (e?.name === 'error') throw new Error(e.detail.message);
    if (e) return e.at / 1000;
  }
  throw new Error(`no '${name}' of node ${node} within ${ms / 1000} s`);
}

// The default node's view, then a click on its link as soon as the link is known under the pointer.
async function measure(browser, file) {
  const page = await openPage(browser, file);
  const first = await waitFor(page, 'defaultview', 1);
  const firstTiles = await page.evaluate(() => window.pxViewer.tilesDrawn());
  // The page's own bytes: the document and the viewer's modules, as they came over the link.
  const pageBytes = await page.evaluate(() =>
    [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
      .filter((e) => !e.name.includes('/movies/'))
      .reduce((n, e) => n + e.transferSize, 0),
  );
  for (let k = 0; ; ++k) {
    await page.mouse.move(CANVAS.width / 2 + (k % 2), CANVAS.height / 2);
    if (await page.evaluate(() => window.pxAt.some((e) => e.name === 'hotspot' && e.detail.to?.id === 2))) break;
    if (k > 20000) throw new Error('no link under the pointer');
    await new Promise((r) => setTimeout(r, 20));
  }
  await page.mouse.click(CANVAS.width / 2, CANVAS.height / 2);
  const second = await waitFor(page, 'defaultview', 2);
  const state = await page.evaluate(() => ({
    clickAt: window.pxClickAt / 1000,
    tiles: window.pxViewer.tilesDrawn(),
  }));
  await page.close();
  return { first, firstTiles, pageBytes, afterClick: second - state.clickAt, secondTiles: state.tiles, clickAt: state.clickAt };
}

const server = await s.serve([files.flat, files.source]);
const browser = await s.launch();
// A first page brings up the browser's GPU process, which a browser in use already has running.
await (async () => {
  const page = await browser.newPage();
  await page.goto(`${server.base}/viewer/index.html?src=/movies/tour.mov`);
  await page.waitForFunction(() => document.querySelector('.pxv-status')?.textContent.startsWith('Complete'), { timeout: 120000 });
  await page.close();
})();
const runs = {};
for (const kind of ['flat', 'source']) {
  process.stderr.write(`tour at ${MBIT} Mbit/s, ${kind} ... `);
  runs[kind] = await measure(browser, files[kind]);
  process.stderr.write('done\n');
}
await browser.close();
await server.stop();

const n = await needs(files.flat);
const [node1, node2] = [await n.scene(1), await n.scene(2)];
const tileBytes = (scene, tiles) => tiles.reduce((sum, i) => sum + scene.tiles.samples[i].size, 0);
const firstBytes = n.moov + n.records + (node1.preview?.sample.size ?? 0) + tileBytes(node1, runs.flat.firstTiles);
const secondBytes = tileBytes(node2, runs.flat.secondTiles);
const ideal = { first: firstBytes / BYTES_PER_SECOND, second: secondBytes / BYTES_PER_SECOND };
work.remove();

const f = (v, w = 7) => v.toFixed(2).padStart(w);
const fl = runs.flat,
  so = runs.source;
console.log(
  `\nTour (three ${W} x ${H} panoramas and an object; ${(n.total / 1e6).toFixed(2)} MB flattened) at ${MBIT} Mbit/s, ${LATENCY} ms latency, in Chromium.`,
);
console.log('default node: seconds from the navigation; second node: seconds from the click on the link. ideal: the bytes needed / the bandwidth');
console.log(`(default node: movie resource + VR records + its preview + the ${fl.firstTiles.length} tiles of its view, ${(firstBytes / 1024).toFixed(0)} KB;`);
console.log(
  ` second node: the ${fl.secondTiles.length} tiles of its arrival view, ${(secondBytes / 1024).toFixed(0)} KB, none fetched ahead before the click).`,
);
console.log(`page: the ratio with the page's own bytes (document and modules, ${(fl.pageBytes / 1024).toFixed(0)} KB) added to the default node's.`);
console.log('                 flat   ideal   ratio    page  authored  authored/flat');
const withPage = (firstBytes + fl.pageBytes) / BYTES_PER_SECOND;
console.log(
  `  default node ${f(fl.first)} ${f(ideal.first)} ${f(fl.first / ideal.first)} ${f(fl.first / withPage)} ${f(so.first, 9)} ${f(so.first / fl.first, 9)}`,
);
console.log(
  `  second node  ${f(fl.afterClick)} ${f(ideal.second)} ${f(fl.afterClick / ideal.second)}    -    ${f(so.afterClick, 9)} ${f(so.afterClick / fl.afterClick, 9)}`,
);
const bars = [
  ['default node', fl.first, BARS.first * ideal.first, so.first],
  ['second node after the click', fl.afterClick, BARS.second * ideal.second, so.afterClick],
];
let failed = 0;
console.log(
  `\nBars at ${MBIT} Mbit/s: the default node within ${BARS.first} x its ideal, the second within ${BARS.second} x its ideal, both sooner than the authored file.`,
);
for (const [label, t, bar, authored] of bars) {
  const within = t <= bar,
    sooner = t < authored;
  failed += !(within && sooner);
  console.log(
    `  ${label}: ${f(t, 0)} s against ${f(bar, 0)} s (${within ? 'met' : 'MISSED'}); authored ${f(authored, 0)} s (${sooner ? 'sooner' : 'NOT sooner'})`,
  );
}
process.exitCode = failed ? 1 : 0;
