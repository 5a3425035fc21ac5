// The web viewer in headless Chromium, against movies made by pxflatten and
// served by `pxflatten view`. Pictures are compared with ffmpeg's decoding of
// the same tiles after the same projection.
//
// Tolerances: JPEG tiles are decoded by the browser and by ffmpeg with
// different inverse transforms and chroma upsampling (a level or two apart on
// smooth areas, more along sharp chroma edges), and the GPU's bilinear filter
// uses 8-bit weights where the reference uses exact ones. So a view may differ
// by at most 3 levels on average and at most 2% of its pixels by more than 32.
// Tiles that both sides decode bit-exactly (raw, PNG, Cinepak) leave only the
// filtering: at most 1.5 levels on average. A wrong tile, orientation, pan
// direction or projection moves whole regions and fails these bars many times over.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { basename } from 'node:path';
import * as s from './support.mjs';
import { recodeTrack, rescaleMedia, replaceWithGrey } from './rewrite.mjs';
import { RECORDS } from '../../viewer/src/records.js';
import { parseMovie } from '../../viewer/src/movie.js';
import http from 'node:http';

const w = s.workDir();
let server, browser;
const f = (name) => w.path(name);
const url = (name, base = server.base) => `${base}/viewer/index.html?src=/movies/${basename(name)}`;
const JPEG_BARS = { mean: 3, farShare: 0.02 },
  EXACT_BARS = { mean: 1.5, farShare: 0.01 };

// Tilt −65.2 … +11 on a 1024 x 384 full circle (radius 163 px): horizon at row 31.7.
const OFF_CENTRE = (() => {
  const r = 1024 / (2 * Math.PI),
    top = 11,
    horizon = r * Math.tan((top * Math.PI) / 180);
  const bottom = (-Math.atan((384 - horizon) / r) * 180) / Math.PI;
  return { maximumTilt: top, minimumTilt: bottom, defaultTilt: -20, defaultFieldOfView: 50, maximumFieldOfView: top - bottom };
})();

// Overwrites fields of the one 'pdat' record in a movie file (offsets from the viewer's record table).
function patchPanoramaRecord(file, fields) {
  const b = readFileSync(file);
  const at = b.indexOf('pdat', 0, 'latin1') + 16; // the record follows its 20-byte container atom header
  assert.ok(at > 16 && b.indexOf('pdat', at, 'latin1') < 0, 'one panorama record');
  for (const [name, value] of Object.entries(fields)) {
    const field = RECORDS.pdat.fields[name];
    assert.equal(field.type, 'f32');
    b.writeFloatBE(value, at + field.offset);
  }
  writeFileSync(file, b);
}

// The maximum tilt a 'pdat' record gives when its tilt range fits the image's
// height (the horizon row of the reference view follows from it); undefined
// (the middle row) when it does not.
function recordedMaximumTilt(file) {
  const b = readFileSync(file);
  const at = b.indexOf('pdat', 0, 'latin1') + 16,
    f = RECORDS.pdat.fields;
  const value = (field) => b.readFloatBE(at + f[field].offset),
    rad = (d) => (d * Math.PI) / 180;
  const width = b.readUInt32BE(at + f.imageWidth.offset),
    height = b.readUInt32BE(at + f.imageHeight.offset);
  const [lo, hi] = [value('minimumTilt'), value('maximumTilt')];
  const r = width / rad(value('maximumPan') - value('minimumPan'));
  const fits = Math.abs(r * (Math.tan(rad(hi)) - Math.tan(rad(lo))) - height) <= Math.max(2, height / 100);
  return fits ? hi : undefined;
}

function moovOf(file) {
  const b = readFileSync(file);
  for (let at = 0; at + 8 <= b.length;) {
    const size = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'moov') return { at, bytes: new Uint8Array(b.subarray(at, at + size)) };
    at += size || b.length;
  }
}

before(async () => {
  const viewed = f('viewed.png'); // an asymmetric picture, so a wrong orientation shows
  s.run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1024x256', '-frames:v', '1', viewed]);
  s.make('vrp2', f('p2src.mov'), '--size', '1024x384', '--tiles', '8x1');
  s.make('vrp2', f('p2hotsrc.mov'), '--size', '1024x384', '--tiles', '8x1', '--hot-spots');
  s.make('vrp1', f('p1src.mov'), '--image', viewed);
  s.make('vro2', f('o2src.mov'), '--view-size', '320x240', '--pan', '90');
  s.make('vro1', f('o1src.mov'), '--view-size', '320x240', '--pan', '90');
  s.make('vrp2', f('rawsrc.mov'), '--size', '1024x384', '--tiles', '4x1', '--codec', 'raw');
  await recodeTrack(f('rawsrc.mov'), f('pngsrc.mov'), 3, 'png');
  await recodeTrack(f('rawsrc.mov'), f('cvidsrc.mov'), 3, 'cinepak');
  // An object whose image media counts time in 30ths of a second against the movie's 600ths.
  rescaleMedia(f('o2src.mov'), f('o2tssrc.mov'), 3, 30);
  s.make('vrp2', f('tiltsrc.mov'), '--size', '1024x384', '--tiles', '8x2');
  for (const k of ['p2', 'p2hot', 'p1', 'o2', 'o1', 'raw', 'png', 'cvid', 'o2ts', 'tilt']) s.flatten(f(`${k}src.mov`), f(`${k}.mov`));
  // The same hot spots stored as raw 8-bit grey tiles.
  {
    // ffmpeg writes raw 8-bit grey on the format's ramp (stored 0 is white), so the IDs go in inverted to be stored as they are.
    const grey = s.ffmpegFrames(f('p2hotsrc.mov'), 4, 128, 384).map((rgb) => Buffer.from(rgb.filter((_, i) => i % 3 === 0).map((v) => 255 - v)));
    await replaceWithGrey(f('p2hotsrc.mov'), f('p2hotrawsrc.mov'), 4, grey, 128, 384, 'rawvideo');
    s.flatten(f('p2hotrawsrc.mov'), f('p2hotraw.mov'));
  }
  // A panorama cut from the lower part of the sphere: its records put the horizon near the top.
  patchPanoramaRecord(f('tilt.mov'), OFF_CENTRE);
  // Damaged and foreign files.
  const p2 = readFileSync(f('p2.mov'));
  writeFileSync(f('cut-data.mov'), p2.subarray(0, Math.floor(p2.length * 0.6)));
  writeFileSync(f('cut-moov.mov'), p2.subarray(0, 600));
  s.run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x48:duration=1', '-c:v', 'mjpeg', f('plain.mov')]);
  copyFileSync(viewed, f('picture.mov'));
  // A panorama whose tiles name a codec the viewer lacks (its preview stays JPEG).
  const odd = Buffer.from(p2);
  const moov = moovOf(f('p2.mov'));
  const image = (await parseMovie(moov.bytes)).tracks.find((t) => t.id === 3).descriptions[0];
  odd.write('smc ', moov.at + image.start + 4, 'latin1');
  writeFileSync(f('odd-codec.mov'), odd);
  // pxflatten view serves movies only: the picture comes from a plain server of its own.
  const names = [
    'p2',
    'p2src',
    'p2hot',
    'p1',
    'o2',
    'o1',
    'raw',
    'png',
    'cvid',
    'cut-data',
    'cut-moov',
    'plain',
    'odd-codec',
    'o2ts',
    'o2tssrc',
    'tilt',
    'p2hotraw',
  ];
  server = await s.serve(names.map((n) => f(`${n}.mov`)));
  browser = await s.launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  w.remove();
});

async function shown(name, options) {
  const page = await s.openViewer(browser, url(name), options);
  const done = await s.waitForEvent(page, 'complete');
  assert.equal(done.name, 'complete', `viewer reported: ${JSON.stringify(done.detail)}`);
  return page;
}

function get(path, resolve, reject) {
  const { hostname, port } = new URL(server.base);
  http.get({ hostname, port, path }, (r) => (r.resume(), resolve(r.statusCode))).on('error', reject);
}

const view = (page) => page.evaluate(() => ({ ...window.pxViewer.panorama.view }));

// The view once it has stopped moving (a flick glides on for a moment).
async function stillView(page) {
  for (let last = await view(page); ;) {
    await new Promise((r) => setTimeout(r, 150));
    const now = await view(page);
    if (JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
  }
}

describe('each kind renders like ffmpeg decodes it', () => {
  const panoramas = [
    // name, image track, tile size, tiles across x down, rotated, bars
    { name: 'p2.mov', track: 3, tile: [128, 384], grid: [8, 1], rotated: false, bars: JPEG_BARS, initial: { pan: 180, tilt: 0, fov: 60 } },
    { name: 'p1.mov', track: 2, tile: [256, 128], grid: [1, 8], rotated: true, bars: JPEG_BARS },
    { name: 'raw.mov', track: 3, tile: [256, 384], grid: [4, 1], rotated: false, bars: EXACT_BARS },
    { name: 'png.mov', track: 3, tile: [256, 384], grid: [4, 1], rotated: false, bars: EXACT_BARS },
    { name: 'cvid.mov', track: 3, tile: [256, 384], grid: [4, 1], rotated: false, bars: EXACT_BARS },
    // Off-centre tilt range: the default view looks at the horizon near the image's top, not its middle.
    {
      name: 'tilt.mov',
      track: 3,
      tile: [128, 192],
      grid: [8, 2],
      rotated: false,
      bars: JPEG_BARS,
      initial: { pan: 180, tilt: -20, fov: 50 },
      turn: { pan: 100, tilt: -35, fov: 40 },
    },
  ];
  for (const p of panoramas)
    test(`panorama ${p.name}: default view and a turned, tilted view`, async () => {
      const page = await shown(p.name);
      const frames = s.ffmpegFrames(f(p.name), p.track, ...p.tile);
      const stored = s.assemble(frames, ...p.tile, ...p.grid);
      const geometry = { rotated: p.rotated, panMin: 0, panMax: 360, tiltMax: p.rotated ? undefined : recordedMaximumTilt(f(p.name)) };
      if (p.initial) assert.deepEqual(await view(page), p.initial);
      if (p.name === 'p2.mov' && process.env.PX_VIEWER_SCREENSHOT) await page.screenshot({ path: process.env.PX_VIEWER_SCREENSHOT });
      for (const turn of [null, p.turn ?? { pan: 100, tilt: 8, fov: 40 }]) {
        if (turn) await page.evaluate((v) => window.pxViewer.setView(v), turn);
        const v = await view(page);
        const got = await s.canvasPixels(page);
        const d = s.compare(got, s.projectPanorama(stored, geometry, v, 640, 480));
        assert.ok(d.mean <= p.bars.mean && d.farShare <= p.bars.farShare, `${p.name} at ${JSON.stringify(v)}: ${JSON.stringify(d)}`);
      }
      await page.close();
    });

  test('the rotated VR 1.0 tiles, turned back, are the authored picture', () => {
    const stored = s.assemble(s.ffmpegFrames(f('p1.mov'), 2, 256, 128), 256, 128, 1, 8);
    const viewed = s.ffmpegFrames(f('viewed.png'), 0, 1024, 256)[0];
    let sum = 0;
    for (let y = 0; y < 256; ++y)
      for (let x = 0; x < 1024; ++x) for (let c = 0; c < 3; ++c) sum += Math.abs(viewed[(y * 1024 + x) * 3 + c] - stored.rgb[((1023 - x) * 256 + y) * 3 + c]);
    assert.ok(sum / (1024 * 256 * 3) < 4, `mean difference ${sum / (1024 * 256 * 3)}`);
  });

  // o2ts: image media in its own time scale (30 against the movie's 600), flattened and as made.
  for (const name of ['o2.mov', 'o1.mov', 'o2ts.mov', 'o2tssrc.mov'])
    test(`object ${name}: the default view, then a drag turns by whole columns`, async () => {
      const page = await shown(name, { width: 320, height: 240 });
      const frames = s.ffmpegFrames(f(name), 1 + (name.startsWith('o2') ? 2 : 0), 320, 240);
      // 12 columns over 0..360 and 3 rows over -45..45: pan 90 and tilt 0 are column 4, row 2.
      const at = (row, column) => s.rgba(frames[(row - 1) * 12 + column - 1]);
      let d = s.compare(await s.canvasPixels(page), at(2, 4));
      assert.ok(d.mean <= JPEG_BARS.mean && d.farShare <= JPEG_BARS.farShare, JSON.stringify(d));
      // 180 degrees per full-width drag: a third of the width to the left is 60 degrees, two columns on.
      await page.mouse.move(250, 120);
      await page.mouse.down();
      for (let x = 250; x >= 250 - 320 / 3; x -= 8) await page.mouse.move(x, 120);
      await page.mouse.move(250 - 320 / 3 - 1, 120);
      await page.mouse.up();
      const now = await page.evaluate(() => ({ column: window.pxViewer.object.column, row: window.pxViewer.object.row }));
      assert.deepEqual(now, { column: 6, row: 2 });
      d = s.compare(await s.canvasPixels(page), at(2, 6));
      assert.ok(d.mean <= JPEG_BARS.mean && d.farShare <= JPEG_BARS.farShare, JSON.stringify(d));
      await page.close();
    });
});

describe('interaction', () => {
  test('dragging a panorama right turns it left (pan grows) and redraws', async () => {
    const page = await shown('p2.mov');
    const before = await view(page),
      pixels = await s.canvasPixels(page);
    await page.mouse.move(200, 240);
    await page.mouse.down();
    for (let x = 200; x <= 360; x += 20) await page.mouse.move(x, 240 + (x - 200) / 8);
    await page.mouse.up();
    const after = await stillView(page);
    assert.ok(after.pan > before.pan + 10, JSON.stringify({ before, after }));
    assert.ok(after.tilt > before.tilt, 'dragging down looks up');
    assert.ok(s.compare(await s.canvasPixels(page), pixels).mean > 5, 'the picture changed');
    await page.keyboard.press('ArrowRight');
    assert.ok((await view(page)).pan < after.pan, 'the right arrow turns right');
    await page.close();
  });

  // A screen point of p2hot.mov's default view well inside a hot spot (its neighbours share the ID), and one outside any.
  async function hotSpotPoints(page) {
    // The hot-spot tiles (track 4, 128 x 384, 8-bit grey PNG) as ffmpeg decodes them: grey values are the IDs.
    const tiles = s.ffmpegFrames(f('p2hot.mov'), 4, 128, 384);
    const ids = (x, y) => {
      const k = Math.floor(x / 128);
      return tiles[k]?.[(Math.floor(y) * 128 + Math.floor(x - 128 * k)) * 3];
    };
    const v = await view(page);
    const ray = s.panoramaRays(
      { storedWidth: 1024, storedHeight: 384, rotated: false, panMin: 0, panMax: 360, tiltMax: recordedMaximumTilt(f('p2hot.mov')) },
      v,
      640,
      480,
    );
    let inside, outside;
    for (let j = 20; j < 460 && !(inside && outside); j += 10)
      for (let i = 20; i < 620; i += 10) {
        const around = [
          [0, 0],
          [-6, 0],
          [6, 0],
          [0, -6],
          [0, 6],
        ]
          .map(([a, b]) => ray(i + a, j + b))
          .map((p) => p && ids(p.x, p.y));
        if (around.every((id) => id === around[0] && id > 0)) inside ??= { i, j, id: around[0] };
        if (around.every((id) => id === 0)) outside ??= { i, j };
      }
    assert.ok(inside && outside, 'the default view shows a hot spot and plain panorama');
    return { inside, outside };
  }

  // The same hot spots as 8-bit grey PNG tiles (what make writes) and as raw 8-bit grey tiles.
  for (const name of ['p2hot.mov', 'p2hotraw.mov'])
    test(`the hot spot under the pointer is reported and changes the cursor (${name})`, async () => {
      const page = await shown(name);
      const { inside, outside } = await hotSpotPoints(page);
      await page.mouse.move(inside.i, inside.j);
      const e = await s.waitForEvent(page, 'hotspot');
      assert.equal(e.detail.id, inside.id);
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.pxv canvas')).cursor), 'pointer');
      await page.mouse.move(outside.i, outside.j);
      await page.waitForFunction(() => window.pxViewer.hotSpot === 0, { timeout: 5000 });
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.pxv canvas')).cursor), 'grab');
      await page.close();
    });

  test('a hot spot under a pointer at rest is found once its tile arrives', async () => {
    const page = await shown('p2hot.mov');
    const { inside } = await hotSpotPoints(page);
    // The hot-spot tiles as if still on their way: the pointer comes to rest over a hot spot, then they come in.
    await page.waitForFunction(() => window.pxViewer.hotSpots?.tiles.size === window.pxViewer.scene.hotSpots.samples.length);
    await page.evaluate(() => window.pxViewer.hotSpots.tiles.clear());
    await page.mouse.move(inside.i, inside.j);
    assert.equal(await page.evaluate(() => window.pxViewer.hotSpot), 0);
    await page.evaluate(() => {
      const v = window.pxViewer,
        layout = v.scene.hotSpots;
      v.loadHotSpots(
        layout,
        layout.samples.map((sample, i) => [i, sample]),
      );
    });
    assert.equal((await s.waitForEvent(page, 'hotspot')).detail.id, inside.id);
    await page.close();
  });
});

// Waits for the first tile of p2.mov to come in; with it in, checks that it shows in full and the
// preview fills the rest of the view. False when a second came in before it was seen (two fill the view).
async function checkPartialState(page, stored) {
  const painted = () => page.evaluate(() => window.pxEvents.filter((e) => e.name === 'tile').map((e) => e.detail.index));
  for (const t0 = Date.now(); Date.now() - t0 < 60000;) {
    const before = await painted();
    if (before.length >= 2) return false;
    if (before.length === 0) {
      await new Promise((r) => setTimeout(r, 20));
      continue;
    }
    const got = await s.canvasPixels(page);
    if ((await painted()).length !== before.length) continue; // a tile came during the capture
    const geometry = { rotated: false, panMin: 0, panMax: 360, tiltMax: recordedMaximumTilt(f('p2.mov')) };
    const v = await view(page),
      ray = s.panoramaRays({ storedWidth: 1024, storedHeight: 384, ...geometry }, v, 640, 480);
    const want = s.projectPanorama(stored, geometry, v, 640, 480);
    // Pixels well inside a painted tile match the tile; those in missing tiles show the (blurrier) preview, not black.
    const inTile = [],
      elsewhere = [];
    for (let j = 8; j < 480; j += 8)
      for (let i = 8; i < 640; i += 8) {
        const p = ray(i, j);
        if (!p || p.x % 128 < 4 || p.x % 128 > 124) continue;
        (before.includes(Math.floor(p.x / 128)) ? inTile : elsewhere).push((j * 640 + i) * 4);
      }
    const pick = (px, at) => new Uint8Array(at.flatMap((o) => [...px.subarray(o, o + 4)]));
    const d = s.compare(pick(got, inTile), pick(want, inTile));
    assert.ok(inTile.length > 100 && d.mean <= JPEG_BARS.mean && d.farShare <= JPEG_BARS.farShare, `tiles ${before}: ${JSON.stringify(d)}`);
    const lit = pick(got, elsewhere).filter((x, k) => k % 4 !== 3 && x > 40).length;
    const events = await page.evaluate(() => window.pxEvents.map((e) => e.name).join(' '));
    assert.ok(
      elsewhere.length > 100 && lit > elsewhere.length,
      `the preview shows outside tiles ${before}: ${lit} of ${elsewhere.length} pixels lit; events ${events}`,
    );
    return true;
  }
  return false;
}

describe('streaming', () => {
  test('at 1 Mbit/s the preview is painted before the first tile, and the default view tiles come first', async () => {
    const page = await s.openViewer(browser, url('p2.mov'), { bitsPerSecond: 1e6 });
    const preview = await s.waitForEvent(page, 'preview', 30000);
    assert.equal(preview.name, 'preview');
    const early = await s.canvasPixels(page);
    let lit = 0;
    for (let p = 0; p < early.length; p += 4) lit += early[p] + early[p + 1] + early[p + 2] > 30 ? 1 : 0;
    assert.ok(lit > early.length / 4 / 2, 'the preview covers the view when it is reported');
    await s.waitForEvent(page, 'complete', 60000);
    const events = await page.evaluate(() => window.pxEvents.map((e) => ({ name: e.name, time: e.detail.time, defaultView: e.detail.defaultView })));
    const tiles = events.filter((e) => e.name === 'tile');
    assert.ok(preview.detail.time < tiles[0].time, JSON.stringify({ preview: preview.detail.time, tile: tiles[0].time }));
    const firstOther = tiles.findIndex((t) => !t.defaultView);
    assert.ok(
      tiles.slice(firstOther).every((t) => !t.defaultView),
      'every tile of the default view arrives before the others',
    );
    for (const step of ['moov', 'preview', 'defaultview', 'complete']) assert.equal(events.filter((e) => e.name === step).length, 1, `one '${step}' event`);
    await page.close();
  });

  test('while tiles stream in, each shows in full as soon as it is in and the preview fills the rest', async () => {
    const stored = s.assemble(s.ffmpegFrames(f('p2.mov'), 3, 128, 384), 128, 384, 8, 1);
    // A loaded machine can hold back the page long enough for two tiles to come in between two looks;
    // the moment is then sought again on a slower line.
    let checked = false;
    for (let attempt = 0, bitsPerSecond = 1e5; attempt < 3 && !checked; ++attempt, bitsPerSecond /= 2) {
      // The movie is opened once the page's code is in: the demo page asks for it with its first bytes,
      // so on a line this slow its first tiles would come in while the viewer's code loads.
      const page = await s.openViewer(browser, `${server.base}/viewer/index.html`, { bitsPerSecond });
      await page.evaluate(async (src) => {
        const { openMovie } = await import('./src/viewer.js');
        window.pxViewer = openMovie(document.getElementById('viewer'), src);
      }, '/movies/p2.mov');
      checked = await checkPartialState(page, stored);
      await page.close();
    }
    assert.ok(checked, 'a moment with one tile in was caught');
  });

  test('a source with its movie resource at the end is read by range requests and says so', async () => {
    const page = await shown('p2src.mov');
    const notice = await page.$eval('.pxv-notice', (n) => n.textContent);
    assert.match(notice, /not laid out for streaming/);
    await page.close();
  });
});

describe('files the viewer cannot show say why', () => {
  const cases = [
    ['cut-data.mov', 'truncated', /truncated/],
    ['cut-moov.mov', 'truncated', /truncated: its movie resource/],
    ['plain.mov', 'not-vr', /not a VR movie/],
    ['picture.mov', 'not-movie', /not a movie file/],
    ['odd-codec.mov', 'codec', /cannot decode; only its preview is shown/],
    ['missing.mov', 'network', /answered 404/],
  ];
  for (const [name, code, text] of cases)
    test(name, async () => {
      let plain = null,
        src = null;
      if (name === 'picture.mov') {
        const bytes = readFileSync(f(name));
        plain = http.createServer((q, r) => {
          r.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Length': bytes.length });
          r.end(bytes);
        });
        await new Promise((r) => plain.listen(0, '127.0.0.1', r));
        src = `http://127.0.0.1:${plain.address().port}/${name}`;
      }
      const page = await s.openViewer(browser, src ? `${server.base}/viewer/index.html?src=${encodeURIComponent(src)}` : url(name));
      const e = await s.waitForEvent(page, 'error');
      assert.equal(e.name, 'error');
      assert.equal(e.detail.code, code);
      assert.match(e.detail.message, text);
      const panel = await page.$eval('.pxv-msg', (m) => ({ text: m.textContent, visible: m.offsetParent !== null }));
      assert.ok(panel.visible && text.test(panel.text), JSON.stringify(panel));
      if (code === 'codec') {
        await s.waitForEvent(page, 'preview');
        const px = await s.canvasPixels(page);
        assert.ok(
          px.some((v, i) => i % 4 !== 3 && v > 40),
          'the preview is still shown',
        );
      }
      await page.close();
      if (plain) plain.close();
    });
});

describe('pxflatten view', () => {
  test('answers whole files, ranges and refusals', async () => {
    const size = readFileSync(f('p2.mov')).length;
    const movie = `${server.base}/movies/p2.mov`;
    let r = await fetch(movie, { headers: { Range: 'bytes=8-15' } });
    assert.equal(r.status, 206);
    assert.equal(r.headers.get('content-range'), `bytes 8-15/${size}`);
    assert.deepEqual(new Uint8Array(await r.arrayBuffer()), new Uint8Array(readFileSync(f('p2.mov')).subarray(8, 16)));
    r = await fetch(movie, { headers: { Range: 'bytes=-4' } });
    assert.equal((await r.arrayBuffer()).byteLength, 4);
    r = await fetch(movie, { headers: { Range: `bytes=${size}-` } });
    assert.equal(r.status, 416);
    r = await fetch(movie);
    assert.equal(Number(r.headers.get('content-length')), size);
    await r.arrayBuffer();
    // Raw paths (fetch would normalise them) that reach outside the served files.
    for (const path of ['/viewer/../../etc/passwd', '/viewer/%2e%2e/%2e%2e/etc/passwd', '/movies/../viewer/index.html', '/etc/passwd']) {
      const status = await new Promise((resolve, reject) => get(`${server.base}${path}`.replace(/^http:\/\/[^/]+/, ''), resolve, reject));
      assert.ok([400, 404].includes(status), `${path}: ${status}`);
    }
    r = await fetch(`${server.base}/`, { redirect: 'manual' });
    assert.equal(r.status, 302);
    assert.match(r.headers.get('location'), /index\.html\?src=\/movies\/p2\.mov$/);
    assert.match((await fetch(`${server.base}/viewer/src/viewer.js`)).headers.get('content-type'), /javascript/);
  });
});
