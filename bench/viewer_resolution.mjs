// Resolution of the web viewer on a panorama larger than a GPU texture: a
// cylindrical photo of WIDTHxHEIGHT made into a panorama, shown in headless
// Chromium at the minimum field of view, against an independent rendering of
// the same view from the photo itself (PSNR). Beside it, the best a viewer
// holding the panorama in one texture of the GPU's limit could do: the same
// rendering from the photo scaled down to that texture.
//   node bench/viewer_resolution.mjs [WIDTHxHEIGHT] [LIMIT]   (default 32000x8000, 8192)
import { readFileSync } from 'node:fs';
import * as s from '../tests/viewer/support.mjs';

const [size = '32000x8000', limitArg = '8192'] = process.argv.slice(2);
const [W, H] = size.split('x').map(Number), limit = Number(limitArg);
const w = s.workDir(), f = (n) => w.path(n);

function psnr(a, b) {
  let sum = 0, n = 0;
  for (let p = 0; p < a.length; p += 4)
    for (let c = 0; c < 3; ++c) {
      const d = a[p + c] - b[p + c];
      sum += d * d;
      ++n;
    }
  return 10 * Math.log10((255 * 255) / (sum / n));
}

const rgbOf = (png, width, height, scale = '') => {
  s.run('ffmpeg', ['-v', 'error', '-y', '-i', png, ...(scale ? ['-vf', scale] : []), '-f', 'rawvideo', '-pix_fmt', 'rgb24', f('out.rgb')]);
  return { width, height, rgb: readFileSync(f('out.rgb')) };
};

try {
  // A test pattern under grain a few pixels across, so every part of the photo has detail at full resolution.
  s.run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${W}x${H}`,
    '-f', 'lavfi', '-i', `color=c=gray:s=${W / 4}x${H / 4},format=gray,noise=alls=100:allf=u,scale=${W}x${H}:flags=bicubic,format=rgb24`,
    '-filter_complex', "[0]format=rgb24[a];[a][1]blend=all_expr='A*0.6+B*0.4'", '-frames:v', '1', f('photo.png')]);
  // Tiles at the highest JPEG quality: the comparison is about the resolution the viewer draws, not about compression.
  s.make('vrp2', f('src.mov'), '--image', f('photo.png'), '--projection', 'cylindrical', '--quality', 'maximum');
  s.flatten(f('src.mov'), f('pano.mov'));
  const server = await s.serve([f('pano.mov')]);
  const browser = await s.launch();
  try {
    const page = await s.openViewer(browser, `${server.base}/viewer/index.html?src=/movies/pano.mov`);
    const done = await s.waitForEvent(page, 'complete', 600000);
    if (done.name === 'error') throw new Error(done.detail.message);
    const g = await page.evaluate(() => {
      const r = window.pxViewer.panorama;
      return { fovMin: r.g.fovMin, tiltMax: r.g.tiltMax, textures: r.layout.pages.length, scale: r.scale, limit: r.gl.getParameter(r.gl.MAX_TEXTURE_SIZE) };
    });
    const geometry = { rotated: false, panMin: 0, panMax: 360, tiltMax: g.tiltMax };
    const photo = rgbOf(f('photo.png'), W, H);
    const k = Math.min(1, limit / W, limit / H), small = { width: Math.round(W * k), height: Math.round(H * k) };
    const reduced = rgbOf(f('photo.png'), small.width, small.height, `scale=${small.width}:${small.height}:flags=area`);
    const rows = [];
    for (const pan of [37, 163, 290]) {
      await page.evaluate((v) => window.pxViewer.setView(v), { pan, tilt: 0, fov: g.fovMin });
      const v = await page.evaluate(() => window.pxViewer.view);
      const want = s.projectPanorama(photo, geometry, v, 640, 480);
      const got = await s.canvasPixels(page);
      // One texture at the limit: the reduced photo, drawn through the same rays (its coordinates scaled).
      const one = s.projectPanorama(reduced, geometry, v, 640, 480);
      rows.push({ pan, viewer: psnr(got, want), oneTexture: psnr(one, want) });
    }
    console.log(`panorama ${W} x ${H} (${g.textures} textures, scale ${g.scale}, GPU limit ${g.limit}); minimum field of view ${g.fovMin.toFixed(2)} degrees; 640 x 480 view`);
    for (const r of rows) console.log(`  pan ${r.pan}: viewer ${r.viewer.toFixed(1)} dB against the photo; one ${small.width} x ${small.height} texture at best ${r.oneTexture.toFixed(1)} dB`);
    await page.close();
  } finally {
    await browser.close();
    await server.stop();
  }
} finally {
  w.remove();
}
