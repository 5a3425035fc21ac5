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
  let at = 0, moov, moovAt;
  while (at + 8 <= b.length) {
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

// The emulated link as a reference: when a bare streaming fetch of the same
// file in the same throttled page has received each of `counts` bytes (s,
// ascending).
async function linkTimes(mbit, name, counts) {
  const page = await s.openViewer(browser, `${base}/viewer/index.html`, { bitsPerSecond: mbit * 1e6 });
  const times = await page.evaluate(async (url, counts) => {
    const t0 = performance.now(), reader = (await fetch(url)).body.getReader(), out = [];
    for (let got = 0; out.length < counts.length; ) {
      const { done, value } = await reader.read();
      if (done) break;
      got += value.length;
      while (out.length < counts.length && got >= counts[out.length]) out.push((performance.now() - t0) / 1000);
    }
    reader.cancel();
    return out;
  }, `/movies/${name}`, counts);
  await page.close();
  return times;
}

const browser = await s.launch();
// A first page brings up the browser's GPU process, which a browser in use already has running.
await s.waitForEvent(await s.openViewer(browser, `${base}/viewer/index.html?src=/movies/${movies[1].name}`), 'complete', 60000);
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
    const viewBytes = n.moov + n.records + n.preview + wanted.reduce((a, b) => a + b, 0);
    const previewBytes = n.preview ? n.moov + n.preview : null;
    const link = await linkTimes(mbit, m.name, previewBytes ? [previewBytes, viewBytes] : [viewBytes]);
    const linkView = link.at(-1), linkPreview = previewBytes ? link[0] : null;
    // Bytes a viewer reading in file order gets before the default view is complete: through its last sample, and the movie resource.
    const lastEnd = Math.max(...(n.scene.kind === 'panorama' ? t.tiles.map((i) => n.scene.tiles.samples[i]) : [n.scene.track.samples[t.view]]).map((x) => x.offset + x.size));
    const inOrder = lastEnd + (n.moovAt > lastEnd ? n.moov : 0);
    rows.push({ mbit, label: m.label, inOrder, viewBytes, preview: t.preview / 1000, idealPreview: previewBytes && previewBytes / bytesPerSecond, linkPreview, view: t.defaultView / 1000, ideal: viewBytes / bytesPerSecond, linkView, steps: t });
  }
}
await browser.close();

const f = (v) => (v == null || Number.isNaN(v) ? '     -' : v.toFixed(2).padStart(6));
console.log('Seconds from the viewer\'s start in Chromium. ideal: the bytes needed / the nominal bandwidth; link: when a bare');
console.log('streaming fetch of the same file on the same throttled link has received as many bytes. Objects have no preview.');
console.log('bandwidth  movie                 preview  ideal ratio   link ratio    default view  ideal ratio   link ratio');
for (const r of rows)
  console.log(`${String(r.mbit).padStart(3)} Mbit/s ${r.label.padEnd(21)} ${f(r.preview)} ${f(r.idealPreview)} ${f(r.idealPreview && r.preview / r.idealPreview)} ${f(r.linkPreview)} ${f(r.linkPreview && r.preview / r.linkPreview)}        ${f(r.view)} ${f(r.ideal)} ${f(r.view / r.ideal)} ${f(r.linkView)} ${f(r.view / r.linkView)}`);
console.log('\nWhere the time went (ms from the viewer\'s start):');
const STEPS = ['response', 'moov', 'records', 'renderer', 'previewBytes', 'previewDecoded', 'preview', 'firstTile', 'defaultView'];
console.log(`${' '.repeat(33)}${STEPS.map((n) => n.slice(0, 10).padStart(11)).join('')}`);
for (const r of rows) console.log(`${String(r.mbit).padStart(3)} Mbit/s ${r.label.padEnd(22)} ${STEPS.map((n) => (r.steps[n] == null ? '-' : r.steps[n].toFixed(0)).padStart(11)).join('')}`);
for (const mbit of [1, 10])
  for (const kind of ['panorama', 'pano+sound', 'object']) {
    const src = rows.find((r) => r.mbit === mbit && r.label === `${kind} source`), flat = rows.find((r) => r.mbit === mbit && r.label === `${kind} flattened`);
    if (src && flat)
      console.log(`${String(mbit).padStart(3)} Mbit/s ${kind}: the flattened file's default view is complete ${(src.view / flat.view).toFixed(2)}x sooner than the source's` +
        ` (bytes to receive in file order: source ${src.inOrder}, flattened ${flat.inOrder}: at most ${(src.inOrder / flat.viewBytes).toFixed(2)}x)`);
  }
