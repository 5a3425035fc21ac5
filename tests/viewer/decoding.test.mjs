// Pictures in headless Chromium: raw and Cinepak tiles decoded in the
// viewer's worker, on the page's thread where workers are unavailable or the
// worker cannot load (the same pictures each way), and JPEG object views
// shown smaller than stored decoded at a reduced scale (against ffmpeg's
// decoding scaled to the same size, beside the full decode).
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { basename } from 'node:path';
import * as s from './support.mjs';
import { recodeTrack } from './rewrite.mjs';

const w = s.workDir();
const f = (name) => w.path(name);
let server, browser;

before(async () => {
  s.make('vrp2', f('rawsrc.mov'), '--size', '1024x384', '--tiles', '4x1', '--codec', 'raw');
  await recodeTrack(f('rawsrc.mov'), f('cvidsrc.mov'), 3, 'cinepak');
  s.make('vro2', f('o2src.mov'), '--view-size', '640x480', '--pan', '90', '--columns', '6', '--rows', '1');
  for (const k of ['raw', 'cvid', 'o2']) s.flatten(f(`${k}src.mov`), f(`${k}.mov`));
  server = await s.serve(['raw', 'cvid', 'o2'].map((n) => f(`${n}.mov`)));
  browser = await s.launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  w.remove();
});

// What the page's script finds before the viewer starts.
const SETUPS = {
  // Module workers as the browser has them.
  worker: () => {},
  // No workers at all.
  'no workers': () => delete window.Worker,
  // A worker whose script cannot be fetched (a server missing the file).
  'a worker that cannot load': () => {
    const Real = window.Worker;
    window.Worker = class extends Real {
      constructor(script, options) {
        super(String(script).replace('decode-worker.js', 'missing-worker.js'), options);
      }
    };
  },
};

async function shown(name, setup, { width = 640, height = 480 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height: height + 28, deviceScaleFactor: 1 });
  await page.evaluateOnNewDocument(setup);
  await page.evaluateOnNewDocument(() => {
    window.pxEvents = [];
    for (const n of ['complete', 'error']) document.addEventListener(`pxview:${n}`, (e) => window.pxEvents.push({ name: n, detail: e.detail }), true);
  });
  // The viewer from its modules (the demo page may load a bundle of them), so that the page sees the decoders' counts.
  await page.goto(`${server.base}/viewer/index.html`);
  await page.evaluate(
    async (src) => {
      const { openMovie } = await import('./src/viewer.js');
      window.pxViewer = openMovie(document.getElementById('viewer'), src);
    },
    `/movies/${basename(name)}`,
  );
  const done = await s.waitForEvent(page, 'complete');
  assert.equal(done.name, 'complete', `viewer reported: ${JSON.stringify(done.detail)}`);
  return page;
}

const decodedBy = (page) => page.evaluate(async () => ({ ...(await import('./src/off-thread.js')).decodedBy }));

describe('raw and Cinepak pictures decode off the page thread', () => {
  for (const name of ['raw.mov', 'cvid.mov'])
    test(`${name}: in the worker, and on the page's thread without one, the same picture`, async () => {
      const pictures = {};
      for (const [setup, prepare] of Object.entries(SETUPS)) {
        const page = await shown(name, prepare);
        const by = await decodedBy(page);
        if (setup === 'worker') assert.ok(by.worker >= 4 && by.page === 0, `${setup}: ${JSON.stringify(by)}`);
        else assert.ok(by.page >= 4, `${setup}: ${JSON.stringify(by)}`);
        pictures[setup] = await s.canvasPixels(page);
        await page.close();
      }
      for (const setup of Object.keys(SETUPS).slice(1)) {
        const d = s.compare(pictures.worker, pictures[setup], 0);
        assert.ok(d.mean === 0, `${setup} against the worker's picture: ${JSON.stringify(d)}`);
      }
    });
});

describe('JPEG views shown smaller than stored', () => {
  test('a 640 x 480 view in a 400 x 300 canvas is decoded at 5/8 scale as close to ffmpeg scaled to that size as a full decode', async () => {
    // Counts the reduced decodes the viewer asks the browser for.
    const countReduced = () => {
      const Real = window.ImageDecoder;
      window.pxReduced = [];
      window.ImageDecoder = class extends Real {
        constructor(init) {
          super(init);
          if (init.desiredWidth) window.pxReduced.push([init.desiredWidth, init.desiredHeight]);
        }
      };
    };
    const page = await shown('o2.mov', countReduced, { width: 400, height: 300 });
    const reduced = await page.evaluate(() => window.pxReduced);
    assert.ok(reduced.length >= 1 && reduced.every(([w, h]) => w === 400 && h === 300), JSON.stringify(reduced));
    // The default view (pan 90 of 6 columns over 360: column 2) as ffmpeg decodes and scales it.
    const rgb = execFileSync('ffmpeg', [
      '-v',
      'error',
      '-i',
      f('o2.mov'),
      '-map',
      '0:i:3',
      '-vf',
      'select=eq(n\\,1),scale=400:300:flags=area',
      '-frames:v',
      '1',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgb24',
      '-',
    ]);
    const reference = s.rgba(rgb);
    const d = s.compare(await s.canvasPixels(page), reference);
    assert.ok(d.mean <= 3 && d.farShare <= 0.02, `against ffmpeg: ${JSON.stringify(d)}`);
    // No further from it than the same view decoded in full and then scaled (a browser without an image decoder).
    const full = await shown('o2.mov', () => delete window.ImageDecoder, { width: 400, height: 300 });
    const e = s.compare(await s.canvasPixels(full), reference);
    assert.ok(d.mean <= e.mean + 0.5, `reduced ${JSON.stringify(d)}, full ${JSON.stringify(e)}`);
    await page.close();
    await full.close();
  });
});
