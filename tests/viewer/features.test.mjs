// The viewer as a user meets it, in headless Chromium: what it fetches and
// keeps, what it says while loading and when the server fails, the canvas
// following its element, and the controls (buttons, keyboard, focus, the
// page address, auto-rotation, inertia).
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, statSync } from 'node:fs';
import { basename } from 'node:path';
import http from 'node:http';
import * as s from './support.mjs';

const w = s.workDir();
const f = (name) => w.path(name);
let server, browser, stallServer;
const url = (name, query = '') => `${server.base}/viewer/index.html?src=/movies/${basename(name)}${query}`;
const view = (page) => page.evaluate(() => window.pxViewer.view);
const near = (a, b, e = 1e-3) => Math.abs(a - b) <= e;

before(async () => {
  s.make('vrp2', f('p2src.mov'), '--size', '1024x384', '--tiles', '8x1');
  s.make('vrp2', f('soundsrc.mov'), '--size', '1024x384', '--tiles', '8x1', '--sound');
  s.make('vro2', f('o2src.mov'), '--view-size', '320x240', '--pan', '90');
  for (const k of ['p2', 'sound', 'o2']) s.flatten(f(`${k}src.mov`), f(`${k}.mov`));
  writeFileSync(f('page.mov'), '<!doctype html><html><head><title>Not found</title></head><body>Sorry, nothing here.</body></html>\n');
  server = await s.serve(['p2', 'p2src', 'sound', 'o2'].map((n) => f(`${n}.mov`)));
  stallServer = await stallingServer({ '/movies/stall.mov': f('p2.mov'), '/movies/stallsrc.mov': f('p2src.mov') }, server.base, {
    '/movies/page.mov': f('page.mov'),
  });
  browser = await s.launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  stallServer?.close();
  w.remove();
});

// A server whose first answer for each of `files` (path -> file) sends a
// fifth of the file and then nothing; later requests (ranges included) are
// answered in full. `pages` (path -> file) are sent whole as web pages (a
// server's "not found" page in place of a movie). Everything else is passed
// on to `pxflatten view`.
function stallingServer(files, upstream, pages = {}) {
  const started = new Set();
  const held = [];
  const srv = http.createServer((req, res) => {
    if (req.url in pages) return (res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }), res.end(readFileSync(pages[req.url])));
    if (!(req.url in files)) {
      http.get(`${upstream}${req.url}`, (up) => (res.writeHead(up.statusCode, up.headers), up.pipe(res)));
      return;
    }
    const bytes = readFileSync(files[req.url]);
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (range) {
      const start = Number(range[1]),
        end = range[2] ? Number(range[2]) + 1 : bytes.length;
      res.writeHead(206, {
        'Content-Type': 'video/quicktime',
        'Content-Length': end - start,
        'Content-Range': `bytes ${start}-${end - 1}/${bytes.length}`,
        'Accept-Ranges': 'bytes',
      });
      return res.end(bytes.subarray(start, end));
    }
    res.writeHead(200, { 'Content-Type': 'video/quicktime', 'Content-Length': bytes.length, 'Accept-Ranges': 'bytes' });
    if (started.has(req.url)) return res.end(bytes);
    started.add(req.url);
    res.write(bytes.subarray(0, Math.floor(bytes.length / 5)));
    held.push(res); // and nothing more
  });
  return new Promise((resolve) =>
    srv.listen(0, '127.0.0.1', () => resolve({ base: `http://127.0.0.1:${srv.address().port}`, close: () => (held.forEach((r) => r.destroy()), srv.close()) })),
  );
}

async function shown(name, options, query) {
  const page = await s.openViewer(browser, url(name, query), options);
  const done = await s.waitForEvent(page, 'complete');
  assert.equal(done.name, 'complete', `viewer reported: ${JSON.stringify(done.detail)}`);
  return page;
}

// Opens a movie in a page of its own through the JavaScript API with `options`.
async function openWithOptions(name, options, pageOptions = {}) {
  const page = await s.openViewer(browser, `${server.base}/viewer/index.html`, pageOptions);
  await page.evaluate(
    async (src, options) => {
      const { openMovie } = await import('./src/viewer.js');
      window.pxViewer = openMovie(document.getElementById('viewer'), src, options);
    },
    `/movies/${name}`,
    options,
  );
  return page;
}

describe('memory follows what is shown', () => {
  test('the stream stops once the panorama is in: the sound track is not fetched', async () => {
    // A slow line: the browser hands the page what arrived while it was busy in one piece, and the
    // sound (the last 35 KB) must stay more than such a piece away from what the panorama needs.
    const page = await shown('sound.mov', { bitsPerSecond: 2e5 });
    // The stream is closed once nothing needed lies ahead (a loaded machine may take a moment).
    await page.waitForFunction(() => !window.pxViewer.source.stream, { timeout: 10000 }).catch(() => {});
    const got = await page.evaluate(() => ({ received: window.pxViewer.source.received, streaming: !!window.pxViewer.source.stream }));
    const size = statSync(f('sound.mov')).size;
    assert.ok(!got.streaming && got.received < size * 0.9, `${got.received} of ${size} bytes fetched, stream running: ${got.streaming}`);
    await page.close();
  });

  test("the page's early request for the movie is the viewer's stream: the movie is asked for whole once", async () => {
    const page = await browser.newPage();
    const whole = [];
    page.on('request', (r) => new URL(r.url()).pathname.startsWith('/movies/') && !r.headers().range && whole.push(r.url()));
    await page.goto(url('p2.mov'));
    await page.waitForFunction(() => window.pxViewer?.timings.complete !== undefined, { timeout: 20000 });
    assert.equal(whole.length, 1, JSON.stringify(whole));
    await page.close();
  });

  test('a movie resource after the media data comes in one range request, header and all', async () => {
    // On a line slow enough that the stream cannot bring the (small) file's tail by itself before the
    // viewer has read the media data's header, even on a loaded machine.
    const page = await s.openViewer(browser, `${server.base}/viewer/index.html`, { bitsPerSecond: 1e5 });
    const ranges = [];
    page.on('request', (r) => new URL(r.url()).pathname.startsWith('/movies/') && r.headers().range && ranges.push(r.headers().range));
    await page.evaluate(async () => {
      const { openMovie } = await import('./src/viewer.js');
      window.pxViewer = openMovie(document.getElementById('viewer'), '/movies/p2src.mov');
    });
    assert.equal((await s.waitForEvent(page, 'moov')).name, 'moov');
    const size = statSync(f('p2src.mov')).size;
    assert.equal(ranges.length, 1, JSON.stringify(ranges));
    const [, from, to] = /^bytes=(\d+)-(\d+)$/.exec(ranges[0]).map(Number);
    assert.ok(to === size - 1 && size - from < 64 << 10, `${ranges[0]} of ${size} bytes`);
    await page.close();
  });

  test('object views are fetched by range as the user turns, and the decoded ones stay within the budget', async () => {
    const budget = 6 * 320 * 240 * 4;
    const page = await openWithOptions(
      'o2.mov',
      { wholeObjectBytes: 0, viewBudget: budget, streamAheadBytes: 0 },
      { width: 320, height: 240, bitsPerSecond: 4e6 },
    );
    const ranges = [];
    page.on('request', (r) => r.headers().range && ranges.push(r.headers().range));
    assert.equal((await s.waitForEvent(page, 'complete')).name, 'complete');
    const frames = s.ffmpegFrames(f('o2.mov'), 3, 320, 240);
    let peak = 0;
    for (let column = 1; column <= 12; ++column) {
      await page.evaluate((column) => window.pxViewer.setView({ column }), column);
      await page.waitForFunction((column) => window.pxEvents.some((e) => e.name === 'view' && e.detail.column === column), { timeout: 10000 }, column);
      peak = Math.max(peak, await page.evaluate(() => window.pxViewer.views.bytes));
    }
    const d = s.compare(await s.canvasPixels(page), s.rgba(frames[(2 - 1) * 12 + 12 - 1]));
    assert.ok(d.mean <= 3 && d.farShare <= 0.02, `the last view shown: ${JSON.stringify(d)}`);
    assert.ok(peak <= budget, `decoded views took ${peak} bytes, budget ${budget}`);
    assert.ok(ranges.length > 0, 'views came by range requests');
    await page.close();
  });
});

describe('loading and faults say what happens', () => {
  test('the loading line gives the bytes and what is shown', async () => {
    // A slow line, so that loading is still going on when the preview shows.
    const page = await s.openViewer(browser, url('p2.mov'), { bitsPerSecond: 1e5 });
    await s.waitForEvent(page, 'preview', 30000);
    const during = await page.$eval('.pxv-status', (e) => e.textContent);
    assert.match(during, /^Loading… \d+\.\d\d \/ \d+\.\d\d MB( · (preview|default view) shown)?$/);
    await s.waitForEvent(page, 'complete', 60000);
    assert.match(await page.$eval('.pxv-status', (e) => e.textContent), /^Complete \d+\.\d\d \/ \d+\.\d\d MB$/);
    await page.close();
  });

  test('a server that stops sending is reported with a retry, which brings the rest', async () => {
    const page = await s.openViewer(browser, `${stallServer.base}/viewer/index.html`);
    await page.evaluate(async () => {
      const { openMovie } = await import('./src/viewer.js');
      window.pxViewer = openMovie(document.getElementById('viewer'), '/movies/stall.mov', { stallSeconds: 1 });
    });
    const stall = await s.waitForEvent(page, 'stall', 20000);
    assert.equal(stall.name, 'stall');
    const panel = await page.$eval('.pxv-msg', (m) => ({ text: m.textContent, visible: m.offsetParent !== null }));
    assert.ok(panel.visible && /sent nothing for 1 seconds/.test(panel.text), JSON.stringify(panel));
    await page.click('.pxv-retry');
    assert.equal((await s.waitForEvent(page, 'complete', 20000)).name, 'complete');
    assert.equal(await page.$eval('.pxv-msg', (m) => m.offsetParent), null, 'the message is gone');
    await page.close();
  });

  test('where tiles are missing and there is no preview, a placeholder grid shows, not black', async () => {
    // The unflattened file has no preview; its server stops after a fifth of it, before most tiles.
    // Reads past the stream go by range requests at once (the movie resource at the end among them).
    const page = await s.openViewer(browser, `${stallServer.base}/viewer/index.html`);
    await page.evaluate(async () => {
      const { openMovie } = await import('./src/viewer.js');
      window.pxViewer = openMovie(document.getElementById('viewer'), '/movies/stallsrc.mov', { streamAheadBytes: 0 });
    });
    await page.waitForFunction(() => window.pxViewer && 'renderer' in window.pxViewer.timings, { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 500));
    // Look into a tile that has not come (8 tiles of 45 degrees, column c centred on pan 360 − 45 (c + 0.5)).
    const painted = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'tile').map((e) => e.detail.index));
    const missing = [...Array(8).keys()].find((c) => !painted.includes(c));
    assert.ok(missing !== undefined, `tiles in: ${painted}`);
    await page.evaluate((pan) => window.pxViewer.setView({ pan, tilt: 0, fov: 30 }), 360 - 45 * (missing + 0.5));
    const px = await s.canvasPixels(page);
    const levels = new Set();
    let grey = 0;
    for (let p = 0; p < px.length; p += 4) if (px[p] === px[p + 1] && px[p] === px[p + 2] && px[p] >= 25 && px[p] <= 60) (++grey, levels.add(px[p]));
    const n = px.length / 4;
    assert.ok(grey > n * 0.98 && levels.size === 2, `tile ${missing} missing: ${grey} of ${n} pixels placeholder grey (levels ${[...levels]})`);
    await page.close();
  });

  test('a web page served in place of a movie is called not a movie', async () => {
    const page = await s.openViewer(browser, `${stallServer.base}/viewer/index.html?src=/movies/page.mov`);
    const e = await s.waitForEvent(page, 'error');
    assert.equal(e.detail.code, 'not-movie');
    assert.match(e.detail.message, /not a movie file: the server sent a web page/);
    await page.close();
  });
});

describe('the canvas follows its element', () => {
  test('640 to 1280 px wide: the canvas follows within a frame and matches a fresh 1280-px view', async () => {
    const page = await shown('p2.mov');
    await page.setViewport({ width: 1280, height: 480 + 28, deviceScaleFactor: 1 });
    const size = await page.evaluate(
      () =>
        new Promise((r) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => r([document.querySelector('.pxv canvas').width, document.querySelector('.pxv canvas').height])),
          ),
        ),
    );
    assert.deepEqual(size, [1280, 480]);
    const resized = await s.canvasPixels(page);
    const fresh = await shown('p2.mov', { width: 1280, height: 480 });
    const d = s.compare(resized, await s.canvasPixels(fresh));
    assert.ok(d.mean < 0.5, `resized against fresh: ${JSON.stringify(d)}`);
    await page.close();
    await fresh.close();
  });

  test('the device pixel ratio sets the canvas resolution', async () => {
    const page = await shown('p2.mov', { width: 320, height: 240, deviceScaleFactor: 2 });
    assert.deepEqual(await page.$eval('.pxv canvas', (c) => [c.width, c.height]), [640, 480]);
    await page.close();
  });
});

describe('controls', () => {
  test('zoom buttons have names and roles and change the field of view', async () => {
    const page = await shown('p2.mov');
    const buttons = await page.$$eval('.pxv-buttons button', (bs) => bs.map((b) => ({ label: b.getAttribute('aria-label'), tag: b.tagName })));
    for (const name of ['Zoom in', 'Zoom out', 'Full screen', 'Turn automatically'])
      assert.ok(
        buttons.some((b) => b.label === name && b.tag === 'BUTTON'),
        `${name} in ${JSON.stringify(buttons)}`,
      );
    const before = (await view(page)).fov;
    await page.click('.pxv-zoom-in');
    const zoomed = (await view(page)).fov;
    assert.ok(near(zoomed, before / 1.25), `${before} -> ${zoomed}`);
    await page.click('.pxv-zoom-out');
    assert.ok(near((await view(page)).fov, before));
    await page.close();
  });

  test('the fullscreen button puts the viewer in full screen and back', async () => {
    const page = await shown('p2.mov');
    await page.click('.pxv-fullscreen');
    await page.waitForFunction(() => document.fullscreenElement?.classList.contains('pxv'), { timeout: 5000 });
    // The button says so once the browser reports the change.
    await page.waitForFunction(() => document.querySelector('.pxv-fullscreen').getAttribute('aria-pressed') === 'true', { timeout: 5000 });
    assert.equal(await page.$eval('.pxv-fullscreen', (b) => b.getAttribute('aria-label')), 'Leave full screen');
    await page.click('.pxv-fullscreen');
    await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
    await page.waitForFunction(() => document.querySelector('.pxv-fullscreen').getAttribute('aria-pressed') === 'false', { timeout: 5000 });
    await page.close();
  });

  test('the keyboard works once the viewer has focus by Tab, with a visible focus ring and a name', async () => {
    const page = await shown('p2.mov');
    await page.keyboard.press('Tab');
    const focus = await page.evaluate(() => {
      const c = document.activeElement,
        style = getComputedStyle(c);
      return {
        canvas: c.tagName === 'CANVAS',
        outline: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
        name: c.getAttribute('aria-label'),
        role: c.getAttribute('role'),
      };
    });
    assert.ok(focus.canvas && focus.outline !== 'none' && focus.width >= 2, JSON.stringify(focus));
    assert.match(focus.name, /p2\.mov/);
    assert.equal(focus.role, 'application');
    const v0 = await view(page);
    await page.keyboard.press('ArrowLeft');
    assert.ok(near((await view(page)).pan, v0.pan + 5), 'the left arrow turns left');
    await page.keyboard.press('+');
    assert.ok((await view(page)).fov < v0.fov, '+ zooms in');
    await page.close();
  });

  test('the page address sets the first view: ?pan=&tilt=&fov=', async () => {
    const page = await shown('p2.mov', {}, '&pan=100&tilt=5&fov=40');
    assert.deepEqual(await view(page), { pan: 100, tilt: 5, fov: 40 });
    await page.close();
  });

  test('the same through the JavaScript API, and auto-rotation that stops when the user takes over', async () => {
    const page = await openWithOptions('p2.mov', { pan: 120, tilt: -3, fov: 50, autoRotate: 40 });
    await s.waitForEvent(page, 'complete');
    const first = await view(page);
    // Tilt and field of view as asked; the pan has turned on from 120 by now (how far depends on the machine's pace).
    assert.ok(first.tilt === -3 && first.fov === 50, JSON.stringify(first));
    // Pans wrap at 360: the turn since then, in -180 … 180.
    const turn = `((window.pxViewer.view.pan - ${first.pan} + 540) % 360) - 180`;
    await page.waitForFunction(`${turn} > 4`, { timeout: 10000 }).catch(() => {});
    const later = await view(page);
    assert.ok(((later.pan - first.pan + 540) % 360) - 180 > 4, `turning: ${first.pan} -> ${later.pan}`);
    assert.equal(await page.$eval('.pxv-rotate', (b) => b.getAttribute('aria-pressed')), 'true');
    await page.mouse.move(320, 240);
    await page.mouse.down();
    await page.mouse.up();
    const stopped = await view(page);
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(near((await view(page)).pan, stopped.pan), 'a press stops the rotation');
    assert.equal(await page.$eval('.pxv-rotate', (b) => b.getAttribute('aria-pressed')), 'false');
    await page.close();
  });

  test('a flick glides on after the release and comes to rest', async () => {
    const page = await shown('p2.mov');
    // The input's own time stamps: 8 ms between moves and to the release, however busy the machine.
    const input = await page.createCDPSession();
    const t0 = Date.now() / 1000;
    const mouse = (type, x, ms, buttons = 1) =>
      input.send('Input.dispatchMouseEvent', { type, x, y: 240, button: 'left', buttons, clickCount: 1, timestamp: t0 + ms / 1000 });
    await mouse('mousePressed', 200, 0);
    for (let i = 1; i <= 4; ++i) await mouse('mouseMoved', 200 + 30 * i, 8 * i);
    await mouse('mouseReleased', 320, 40, 0);
    const released = (await view(page)).pan;
    // Pans wrap at 360: the turn since the release, in -180 … 180.
    const turned = (pan) => ((pan - released + 540) % 360) - 180;
    await page.waitForFunction((released) => ((window.pxViewer.view.pan - released + 540) % 360) - 180 > 1, { timeout: 5000 }, released).catch(() => {});
    const glided = (await view(page)).pan;
    assert.ok(turned(glided) > 1, `pan ${released} at release, ${glided} after`);
    // It comes to rest: the pan stops changing (frames come slower on a busy machine, so no fixed wait).
    let rest = glided;
    for (let tries = 0; tries < 30; ++tries) {
      await new Promise((r) => setTimeout(r, 1000));
      const now = (await view(page)).pan;
      if (near(now, rest, 1e-6)) break;
      rest = now;
    }
    await new Promise((r) => setTimeout(r, 1000));
    assert.ok(near((await view(page)).pan, rest, 1e-6), 'it comes to rest');
    // Held still before the release: no glide.
    await mouse('mousePressed', 200, 3000);
    await mouse('mouseMoved', 230, 3008);
    await mouse('mouseReleased', 230, 3200, 0);
    const held = (await view(page)).pan;
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(near((await view(page)).pan, held, 1e-6), 'a release after holding still does not glide');
    await page.close();
  });

  test('wheel zooms in and out', async () => {
    const page = await shown('p2.mov');
    const before = (await view(page)).fov;
    await page.mouse.move(320, 240);
    await page.mouse.wheel({ deltaY: -200 });
    await page.waitForFunction((fov) => window.pxViewer.view.fov < fov, { timeout: 5000 }, before);
    await page.mouse.wheel({ deltaY: 400 });
    await page.waitForFunction((fov) => window.pxViewer.view.fov > fov, { timeout: 5000 }, before);
    await page.close();
  });
});
