// Test support: fixture movies made by pxflatten (and ffmpeg for codecs the
// authoring command does not make), the `pxflatten view` server, headless
// Chromium from the system, and reference pictures decoded by ffmpeg.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const PXFLATTEN = process.env.PXFLATTEN ?? new URL('../../build/bin/pxflatten', import.meta.url).pathname;
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

export function workDir() {
  const dir = mkdtempSync(join(tmpdir(), 'pxv-test-'));
  return { dir, path: (name) => join(dir, name), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export const run = (cmd, args) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000 });
export const make = (kind, out, ...options) => run(PXFLATTEN, ['make', kind, out, ...options]);
export const flatten = (src, out, ...options) => run(PXFLATTEN, ['--quiet', ...options, src, out]);

// Starts `pxflatten view` on a free port; resolves with { base, stop }.
export function serve(files) {
  const child = spawn(PXFLATTEN, ['view', ...files, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('pxflatten view printed no URL in 10 s')), 10000);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:\d+)\//m);
      if (m) {
        clearTimeout(timer);
        resolve({ base: m[1], child, stop: () => new Promise((r) => (child.exitCode !== null ? r() : (child.once('exit', r), child.kill('SIGINT')))) });
      }
    });
    child.once('exit', (code) => reject(new Error(`pxflatten view exited with ${code}`)));
  });
}

// With { networkEnabled: false } the driver leaves DevTools' network agent off:
// that agent keeps a copy of every response body in the page's renderer (up to
// some hundred MB), which a user's browser does not, so memory is measured without it.
export function launch({ networkEnabled = true } = {}) {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    protocolTimeout: 60000,
    networkEnabled,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-vsync'],
  });
}

// Opens the demo page on a movie with the canvas at width x height CSS pixels.
// options.bitsPerSecond throttles the page's network (Chromium's emulation).
export async function openViewer(browser, url, { width = 640, height = 480, bitsPerSecond = 0, deviceScaleFactor = 1 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height: height + 28, deviceScaleFactor });
  if (bitsPerSecond) {
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: bitsPerSecond / 8,
      uploadThroughput: bitsPerSecond / 8,
    });
  }
  // Record every viewer event with its time, from before the page's own script runs.
  await page.evaluateOnNewDocument(() => {
    window.pxEvents = [];
    for (const name of ['moov', 'node', 'preview', 'tile', 'defaultview', 'complete', 'view', 'hotspot', 'hotspotclick', 'notice', 'stall', 'resize', 'error'])
      document.addEventListener(`pxview:${name}`, (e) => window.pxEvents.push({ name, detail: e.detail }), true);
  });
  await page.goto(url);
  return page;
}

// Resolves with the first event `name` (or 'error'), waiting at most `ms`.
export async function waitForEvent(page, name, ms = 20000) {
  for (const t0 = Date.now(); Date.now() - t0 < ms; await new Promise((r) => setTimeout(r, 25))) {
    const e = await page.evaluate((name) => window.pxEvents.find((e) => e.name === name || e.name === 'error'), name);
    if (e) return e;
  }
  throw new Error(`no '${name}' event within ${ms} ms`);
}

// The detail of the first event `name` whose detail has the fields of `match`, within `ms`;
// an error event from the viewer fails at once.
export async function waitForDetail(page, name, match = {}, ms = 30000) {
  for (const t0 = Date.now(); Date.now() - t0 < ms; await new Promise((r) => setTimeout(r, 25))) {
    const e = await page.evaluate(
      (name, match) => window.pxEvents.find((e) => e.name === 'error' || (e.name === name && Object.entries(match).every(([k, v]) => e.detail[k] === v))),
      name,
      match,
    );
    if (e?.name === 'error') throw new Error(`the viewer reported: ${e.detail.message}`);
    if (e) return e.detail;
  }
  throw new Error(`no '${name}' event like ${JSON.stringify(match)} within ${ms} ms`);
}

// The viewer canvas as RGBA bytes.
export async function canvasPixels(page) {
  const b64 = await page.evaluate(() => {
    const c = document.querySelector('.pxv canvas');
    const t = document.createElement('canvas');
    t.width = c.width;
    t.height = c.height;
    const x = t.getContext('2d');
    x.drawImage(c, 0, 0);
    const d = x.getImageData(0, 0, t.width, t.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode(...d.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return new Uint8Array(Buffer.from(b64, 'base64'));
}

// Every picture of track `id` decoded by ffmpeg, as RGB frames of width x height.
export function ffmpegFrames(file, id, width, height) {
  const out = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', `0:i:${id}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 28 });
  const size = width * height * 3,
    frames = [];
  for (let at = 0; at + size <= out.length; at += size) frames.push(out.subarray(at, at + size));
  return frames;
}

// A picture of width x height RGB from tiles laid out across x down.
export function assemble(frames, tileWidth, tileHeight, across, down) {
  const width = tileWidth * across,
    height = tileHeight * down,
    rgb = new Uint8Array(width * height * 3);
  frames.slice(0, across * down).forEach((f, k) => {
    const x0 = (k % across) * tileWidth,
      y0 = Math.floor(k / across) * tileHeight;
    for (let y = 0; y < tileHeight; ++y) rgb.set(f.subarray(y * tileWidth * 3, (y + 1) * tileWidth * 3), ((y0 + y) * width + x0) * 3);
  });
  return { width, height, rgb };
}

// Reference view of a cylindrical panorama: for each screen pixel, the ray
// through it meets the cylinder; the result is a point of the stored picture
// (or null off the picture). Pan grows to the left, the left edge is the
// maximum pan; rotated storage holds the panorama turned 90 degrees anticlockwise.
// With `tiltMax`, the horizon is the row r × tan(tiltMax) from the top, else the middle row.
export function panoramaRays({ storedWidth, storedHeight, rotated, panMin, panMax, tiltMax }, view, width, height) {
  const W = rotated ? storedHeight : storedWidth,
    H = rotated ? storedWidth : storedHeight;
  const range = panMax - panMin,
    r = W / ((range * Math.PI) / 180),
    full = range >= 359.9;
  const horizon = tiltMax === undefined ? H / 2 : r * Math.tan((tiltMax * Math.PI) / 180);
  const ty = Math.tan((view.fov * Math.PI) / 360),
    tx = ty * (width / height),
    t = (view.tilt * Math.PI) / 180;
  return (i, j) => {
    const sx = ((2 * (i + 0.5)) / width - 1) * tx,
      sy = (1 - (2 * (j + 0.5)) / height) * ty;
    const y = sy * Math.cos(t) + Math.sin(t),
      z = sy * Math.sin(t) - Math.cos(t);
    let u = (panMax - (view.pan - (Math.atan2(sx, -z) * 180) / Math.PI)) / range;
    if (full) u -= Math.floor(u);
    const xp = u * W,
      yp = horizon - (y / Math.hypot(sx, z)) * r;
    if (u < 0 || u > 1 || yp < 0 || yp > H) return null;
    return rotated ? { x: yp, y: W - xp } : { x: xp, y: yp };
  };
}

// The reference view as RGBA, sampling the stored RGB picture bilinearly.
export function projectPanorama(stored, geometry, view, width, height) {
  const ray = panoramaRays({ storedWidth: stored.width, storedHeight: stored.height, ...geometry }, view, width, height);
  const out = new Uint8Array(width * height * 4);
  const texel = (xs, ys, c) => {
    xs = Math.min(stored.width - 1, Math.max(0, xs));
    ys = Math.min(stored.height - 1, Math.max(0, ys));
    return stored.rgb[(ys * stored.width + xs) * 3 + c];
  };
  for (let j = 0; j < height; ++j)
    for (let i = 0; i < width; ++i) {
      const o = (j * width + i) * 4,
        p = ray(i, j);
      out[o + 3] = 255;
      if (!p) continue;
      const fx = p.x - 0.5,
        fy = p.y - 0.5,
        x0 = Math.floor(fx),
        y0 = Math.floor(fy),
        ax = fx - x0,
        ay = fy - y0;
      for (let c = 0; c < 3; ++c)
        out[o + c] = Math.round(
          (1 - ay) * ((1 - ax) * texel(x0, y0, c) + ax * texel(x0 + 1, y0, c)) + ay * ((1 - ax) * texel(x0, y0 + 1, c) + ax * texel(x0 + 1, y0 + 1, c)),
        );
    }
  return out;
}

// Mean absolute difference per channel, and the share of pixels off by more than `far`.
export function compare(a, b, far = 32) {
  let sum = 0,
    off = 0;
  for (let p = 0; p < a.length; p += 4) {
    let worst = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a[p + c] - b[p + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
    if (worst > far) ++off;
  }
  return { mean: sum / ((a.length / 4) * 3), farShare: off / (a.length / 4) };
}

// RGB picture -> RGBA, for comparing with canvas pixels.
export const rgba = (rgb) => {
  const out = new Uint8Array((rgb.length / 3) * 4);
  for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) out.set([rgb[i], rgb[i + 1], rgb[i + 2], 255], o);
  return out;
};
