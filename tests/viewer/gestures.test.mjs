// Touch and device changes in headless Chromium: two-finger pinch zoom and a
// one-finger drag on a touch screen, and a phone turned from portrait to
// landscape (the canvas follows and the picture is not stretched).
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import * as s from './support.mjs';

const w = s.workDir();
const f = (name) => w.path(name);
let server, browser;
const url = (name) => `${server.base}/viewer/index.html?src=/movies/${basename(name)}`;
const view = (page) => page.evaluate(() => window.pxViewer.view);

before(async () => {
  s.make('vrp2', f('p2src.mov'), '--size', '1024x384', '--tiles', '8x1', '--fov', '60');
  s.flatten(f('p2src.mov'), f('p2.mov'));
  server = await s.serve([f('p2.mov')]);
  browser = await s.launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  w.remove();
});

// A phone-like page (touch, mobile layout) of width x height CSS pixels at `ratio` device pixels each.
async function phone(width, height, ratio = 2) {
  const page = await browser.newPage();
  const landscape = width > height;
  await page.setViewport({ width, height, deviceScaleFactor: ratio, isMobile: true, hasTouch: true, isLandscape: landscape });
  await page.evaluateOnNewDocument(() => {
    window.pxEvents = [];
    for (const name of ['complete', 'view', 'resize', 'error'])
      document.addEventListener(`pxview:${name}`, (e) => window.pxEvents.push({ name, detail: e.detail }), true);
  });
  await page.goto(url('p2.mov'));
  const done = await s.waitForEvent(page, 'complete');
  assert.equal(done.name, 'complete', JSON.stringify(done.detail));
  return page;
}

// Touch points (CSS pixels) put down, moved in `steps` to their end positions, and lifted.
async function touch(page, from, to, steps = 8) {
  const cdp = await page.createCDPSession();
  const at = (k) => from.map((p, i) => ({ id: i, x: p.x + ((to[i].x - p.x) * k) / steps, y: p.y + ((to[i].y - p.y) * k) / steps }));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
  for (let k = 1; k <= steps; ++k) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(k) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

describe('touch', () => {
  test('two fingers spread apart zoom in by their spread, and pinched together zoom back out', async () => {
    const page = await phone(640, 480, 1);
    const before = await view(page);
    // 100 px apart, then 150: the field of view narrows by the same factor.
    await touch(
      page,
      [
        { x: 270, y: 240 },
        { x: 370, y: 240 },
      ],
      [
        { x: 245, y: 240 },
        { x: 395, y: 240 },
      ],
    );
    const zoomed = await view(page);
    assert.ok(Math.abs(zoomed.fov - (before.fov * 100) / 150) < 0.05 * before.fov, `${before.fov} -> ${zoomed.fov}`);
    assert.ok(Math.abs(zoomed.pan - before.pan) < 1e-6, 'a pinch does not turn the view');
    await touch(
      page,
      [
        { x: 245, y: 240 },
        { x: 395, y: 240 },
      ],
      [
        { x: 270, y: 240 },
        { x: 370, y: 240 },
      ],
    );
    assert.ok(Math.abs((await view(page)).fov - before.fov) < 0.05 * before.fov, 'pinching back restores the field of view');
    await page.close();
  });

  test('one finger dragged to the right turns the panorama left, as the mouse does', async () => {
    const page = await phone(640, 480, 1);
    const before = await view(page);
    await touch(page, [{ x: 200, y: 240 }], [{ x: 400, y: 240 }], 10);
    const after = await view(page);
    assert.ok(after.pan > before.pan + 5, `pan ${before.pan} -> ${after.pan}`);
    assert.equal(after.fov, before.fov);
    await page.close();
  });
});

describe('orientation', () => {
  test('a phone turned to landscape: the canvas takes the new shape in device pixels and matches a fresh landscape view', async () => {
    const page = await phone(360, 640);
    const canvasSize = () => page.$eval('.pxv canvas', (c) => [c.width, c.height]);
    // The demo page keeps a 28-pixel status line under the viewer.
    assert.deepEqual(await canvasSize(), [720, 2 * (640 - 28)]);
    const resizes = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'resize').length);
    await page.setViewport({ width: 640, height: 360, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true });
    await page.waitForFunction(() => screen.orientation.type.startsWith('landscape'), { timeout: 10000 });
    // The canvas follows once its element has its new size (one resize event).
    await page.waitForFunction((n) => window.pxEvents.filter((e) => e.name === 'resize').length > n, { timeout: 10000 }, resizes);
    assert.deepEqual(await canvasSize(), [1280, 2 * (360 - 28)]);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const turned = await s.canvasPixels(page);
    const fresh = await phone(640, 360);
    const d = s.compare(turned, await s.canvasPixels(fresh));
    assert.ok(d.mean < 0.5, `turned against fresh: ${JSON.stringify(d)}`);
    await page.close();
    await fresh.close();
  });
});
