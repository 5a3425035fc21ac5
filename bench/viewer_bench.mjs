// Streaming benchmark of the web viewer in Chromium with network emulation:
// time until the preview is painted and until the default view is complete,
// for a source movie and its flattened file, beside the ideal time (the bytes
// a viewer needs for that moment divided by the bandwidth).
//   node bench/viewer_bench.mjs BASE_URL NAME:FILE... (pairs of source and flattened)
import { readFileSync } from 'node:fs';
import * as s from '../tests/viewer/support.mjs';
import { parseMovie } from '../viewer/src/movie.js';
import { describeVR } from '../viewer/src/vr.js';

const [base, ...entries] = process.argv.slice(2);
const movies = entries.map((e) => { const [label, file] = e.split('='); return { label, file, name: file.split('/').pop() }; });

async function needs(file) {
  const b = readFileSync(file);
  let at = 0, moov;
  while (at + 8 <= b.length) {
    const size = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'moov') moov = new Uint8Array(b.subarray(at, at + size));
    at += size || b.length;
  }
  const movie = await parseMovie(moov);
  const scene = await describeVR(movie, async (o, n) => new Uint8Array(b.subarray(o, o + n)));
  const records = movie.tracks.filter((t) => ['pnvx', 'pano', 'obje', 'STpn'].includes(t.mediaType)).reduce((n, t) => n + t.samples.reduce((m, x) => m + x.size, 0), 0);
  const preview = scene.preview?.sample?.size ?? scene.preview?.bytes?.length ?? 0;
  return { moov: moov.length, records, preview, scene, total: b.length };
}

const browser = await s.launch();
const rows = [];
for (const mbit of [1, 10]) {
  const bytesPerSecond = (mbit * 1e6) / 8;
  for (const m of movies) {
    const page = await s.openViewer(browser, `${base}/viewer/index.html?src=/movies/${m.name}`, { bitsPerSecond: mbit * 1e6 });
    process.stderr.write(`${mbit} Mbit/s ${m.label} ... `);
    const done = await s.waitForEvent(page, 'defaultview', 120000);
    if (done.name === 'error') throw new Error(`${m.name}: ${done.detail.message}`);
    const t = await page.evaluate(() => ({ ...window.pxViewer.timings, tiles: window.pxViewer.defaultTiles ?? null, view: window.pxViewer.object ? window.pxViewer.object.current().index : null }));
    await page.close();
    process.stderr.write('done\n');
    const n = await needs(m.file);
    const wanted = n.scene.kind === 'panorama' ? t.tiles.map((i) => n.scene.tiles.samples[i].size) : n.scene.track.samples.filter((x, i) => i === t.view).map((x) => x.size);
    const ideal = (n.moov + n.records + n.preview + wanted.reduce((a, b) => a + b, 0)) / bytesPerSecond;
    const idealPreview = n.preview ? (n.moov + n.preview) / bytesPerSecond : null;
    rows.push({ mbit, label: m.label, preview: t.preview / 1000, idealPreview, view: t.defaultView / 1000, ideal, steps: t });
  }
}
await browser.close();

const f = (v) => (v == null || Number.isNaN(v) ? '     -' : v.toFixed(2).padStart(6));
console.log('Times from the viewer\'s start in Chromium; objects have no preview, their first paint is the default view.');
console.log('bandwidth  movie                 preview s  ideal  ratio   default view s  ideal  ratio');
for (const r of rows)
  console.log(`${String(r.mbit).padStart(3)} Mbit/s ${r.label.padEnd(22)} ${f(r.preview)} ${f(r.idealPreview)} ${f(r.idealPreview ? r.preview / r.idealPreview : null)}          ${f(r.view)} ${f(r.ideal)} ${f(r.view / r.ideal)}`);
console.log('\nWhere the time went (ms from the viewer\'s start):');
const STEPS = ['response', 'moov', 'records', 'renderer', 'previewBytes', 'previewDecoded', 'preview', 'firstTile', 'defaultView'];
console.log(`${' '.repeat(33)}${STEPS.map((n) => n.slice(0, 10).padStart(11)).join('')}`);
for (const r of rows) console.log(`${String(r.mbit).padStart(3)} Mbit/s ${r.label.padEnd(22)} ${STEPS.map((n) => (r.steps[n] == null ? '-' : r.steps[n].toFixed(0)).padStart(11)).join('')}`);
for (const mbit of [1, 10])
  for (const kind of ['panorama', 'pano+sound', 'object']) {
    const src = rows.find((r) => r.mbit === mbit && r.label === `${kind} source`), flat = rows.find((r) => r.mbit === mbit && r.label === `${kind} flattened`);
    if (src && flat) console.log(`${String(mbit).padStart(3)} Mbit/s ${kind}: the flattened file's default view is complete ${(src.view / flat.view).toFixed(2)}x sooner than the source's`);
  }
