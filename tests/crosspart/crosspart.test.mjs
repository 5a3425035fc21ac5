// Across the parts, as a user goes: a photo with a marker at the default
// view -> `pxflatten make` -> `pxflatten` (flatten) -> `pxflatten info --json`
// -> the web viewer in headless Chromium, served by `pxflatten view`. Each row
// checks that the marker is at the centre of the canvas, that info gives the
// default view asked for, and that the file holds first the tiles the
// viewer's default view draws, then the others by their distance from it.
// The marker's place, the tile geometry and the file's layout are worked out
// here and by the acceptance reader (tests/acceptance), not by project code.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import * as s from '../viewer/support.mjs';
import * as p from './photos.mjs';
import { patchMovie } from './patch.mjs';

const exec = promisify(execFile);
const here = dirname(new URL(import.meta.url).pathname);
const w = s.workDir();
let browser;
const CANVAS = { width: 640, height: 480 },
  MARKER_TOLERANCE = 4,
  ANGLE_TOLERANCE = 1e-6,
  HOT_ID = 2;
const rad = (d) => (d * Math.PI) / 180,
  deg = (r) => (r * 180) / Math.PI;

const px = async (...args) => (await exec(s.PXFLATTEN, args, { maxBuffer: 1 << 26, timeout: 120000 })).stdout;
const info = async (file) => JSON.parse(await px('info', file, '--json'));
const fileOrder = async (file, kind) => JSON.parse((await exec('python3', [join(here, 'file_order.py'), file, kind])).stdout);

// The rows. photo: size, projection and coverage of the synthetic photo; view: the default
// view asked of make (pan, tilt, fov); expect: the default view when it comes from metadata.
// make: more options of make; patch: a change to the authored movie (patch.mjs). The comments name the fault a row shows.
const full = (width, height) => ({ width, height, projection: 'cylindrical', coverage: 360 });
const sphere = (width, height) => ({ width, height, projection: 'equirectangular', coverage: 360 });
const ROWS = [
  { name: 'hcyl 8x1, pan 0', kind: 'vrp2', photo: full(2048, 512), tiles: '8x1', view: [0, 0, 50] },
  { name: 'hcyl 8x1, pan 30', kind: 'vrp2', photo: full(2048, 512), tiles: '8x1', view: [30, 5, 50] },
  // One row, the view reaching two tiles one way and none the other.
  { name: 'hcyl 8x1, pan 30, narrow view', kind: 'vrp2', photo: full(2048, 512), tiles: '8x1', view: [30, 0, 40] },
  // Two rows of tiles get no streaming gain.
  { name: 'hcyl 8x2, pan 90', kind: 'vrp2', photo: full(2048, 512), tiles: '8x2', view: [90, 0, 50] },
  { name: 'hcyl 8x2, pan 200, tilt -8', kind: 'vrp2', photo: full(2048, 512), tiles: '8x2', view: [200, -8, 50] },
  { name: 'hcyl 4x4, pan 158, tilt 10', kind: 'vrp2', photo: full(1024, 512), tiles: '4x4', view: [158, 10, 50] },
  { name: 'hcyl 8x2, pan 300, hot spots', kind: 'vrp2', photo: full(2048, 512), tiles: '8x2', view: [300, 4, 50], hotSpots: true },
  {
    name: 'hcyl 8x2, pan 90, hot spots, --order view',
    kind: 'vrp2',
    photo: full(2048, 512),
    tiles: '8x2',
    view: [90, 0, 50],
    hotSpots: true,
    flatten: ['--order', 'view'],
  },
  // Pan runs one way in make and the other in the viewer.
  { name: 'equirectangular 8x1, pan 158, tilt -20', kind: 'vrp2', photo: sphere(2048, 1024), tiles: '8x1', view: [158, -20, 60] },
  { name: 'partial pan (180 degrees), 8x1', kind: 'vrp2', photo: { ...full(1024, 512), coverage: 180 }, tiles: '8x1', panAt: 0.3, view: [null, 0, 40] },
  // Off-centre tilt ranges drawn with the horizon in the middle.
  {
    name: 'XMP crop, tilt -60..+11, 8x2',
    kind: 'vrp2',
    tiles: '8x2',
    view: [200, -20, 40],
    photo: {
      width: 1440,
      height: 284,
      projection: 'equirectangular',
      coverage: 360,
      fullHeight: 720,
      top: 316,
      xmp: {
        ProjectionType: 'equirectangular',
        FullPanoWidthPixels: 1440,
        FullPanoHeightPixels: 720,
        CroppedAreaImageWidthPixels: 1440,
        CroppedAreaImageHeightPixels: 284,
        CroppedAreaLeftPixels: 0,
        CroppedAreaTopPixels: 316,
      },
    },
  },
  // Photo metadata read half-way: the heading is clockwise from PoseHeadingDegrees, the field of view horizontal.
  {
    name: 'XMP pose heading, initial heading, pitch and horizontal fov',
    kind: 'vrp2',
    tiles: '8x2',
    photo: {
      ...sphere(2048, 1024),
      heading: { pose: 40, initial: 100 },
      xmp: {
        ProjectionType: 'equirectangular',
        FullPanoWidthPixels: 2048,
        FullPanoHeightPixels: 1024,
        CroppedAreaImageWidthPixels: 2048,
        CroppedAreaImageHeightPixels: 1024,
        CroppedAreaLeftPixels: 0,
        CroppedAreaTopPixels: 0,
        PoseHeadingDegrees: 40,
        InitialViewHeadingDegrees: 100,
        InitialViewPitchDegrees: -10,
        InitialHorizontalFOVDegrees: 70,
      },
    },
    expect: { panFromCentre: -60, tilt: -10, fov: p.verticalFov(70) },
  },
  { name: 'VR 1.0, 1x8, pan 300', kind: 'vrp1', photo: full(2048, 512), tiles: '1x8', view: [300, 0, 50] },
  // The default pan in the first slice (the ring formula starts one slice on there).
  { name: 'VR 1.0, 1x8, pan 20', kind: 'vrp1', photo: full(2048, 512), tiles: '1x8', view: [20, 0, 50] },
  // The host refused a VR 1.0 panorama whose 'STpn' track is disabled and that 'ctyp' names.
  { name: "VR 1.0, 'STpn' disabled, named by 'ctyp'", kind: 'vrp1', photo: full(2048, 512), tiles: '1x8', view: [90, 0, 50], patch: 'disable-panorama-track' },
  { name: 'vcyl, 2x8, pan 200', kind: 'vrp2', photo: full(2048, 512), tiles: '2x8', view: [200, 5, 50], make: ['--panorama-type', 'vcyl'] },
  // The same shape written by the acceptance writer: make and the viewer cannot share a mistake in the turn.
  { name: 'vcyl, 1x8, pan 158 (written without make)', kind: 'vcyl', photo: full(2048, 512), tiles: '1x8', view: [158, 0, 50] },
  { name: 'object 12x3, pan 90', kind: 'vro2', object: { columns: 12, rows: 3, column: 4, row: 2 }, view: [90, 0] },
  // Time units mixed: the view's start (movie units) compared with sample times (media units).
  {
    name: 'object 12x3, pan 90, media time scale 30 against 600',
    kind: 'vro2',
    object: { columns: 12, rows: 3, column: 4, row: 2 },
    view: [90, 0],
    patch: 'media-time-scale-30',
  },
  { name: 'VR 1.0 object 12x3, pan 210', kind: 'vro1', object: { columns: 12, rows: 3, column: 8, row: 2 }, view: [210, 0] },
];

// ---- making the movie of a row ----

// The photo's pan range: a full circle is 0..360; for a partial one, make's record for a plain photo of that shape.
async function panRange(row, dir) {
  if (row.photo.coverage === 360) return { min: 0, max: 360 };
  const probe = join(dir, 'probe.png'),
    movie = join(dir, 'probe.mov');
  writeFileSync(probe, p.png(row.photo.width, row.photo.height, 3, p.picture(row.photo.width, row.photo.height, null)));
  await px('make', 'vrp2', movie, '--image', probe, '--coverage', String(row.photo.coverage), '--quiet');
  return (await info(movie)).geometry.panorama.pan;
}

// Writes the row's photo with the marker at the default view; returns the view asked for, the movie's
// source and the size of the hot-spot mask's PNG.
async function makePanorama(row, dir) {
  const ph = row.photo,
    range = await panRange(row, dir);
  const view = row.view ? [...row.view] : null;
  if (view && view[0] === null) view[0] = range.min + row.panAt * (range.max - range.min);
  let at;
  if (ph.heading)
    // the centre column looks at the pose heading; headings grow clockwise (to the right)
    at = { x: ph.width / 2 + ((ph.heading.initial - ph.heading.pose) / ph.coverage) * ph.width, y: ((90 - row.expect.tilt) / 180) * ph.height };
  else if (ph.projection === 'equirectangular')
    at = p.equirectangularPoint(
      { width: ph.width, maxPan: range.max, coverage: ph.coverage, fullHeight: ph.fullHeight ?? ph.height, top: ph.top },
      view[0],
      view[1],
    );
  else at = p.cylinderPoint({ width: ph.width, height: ph.height, maxPan: range.max, coverage: ph.coverage }, view[0], view[1]);
  const rgb = p.picture(ph.width, ph.height, at, { wrap: ph.coverage === 360 });
  const photo = join(dir, 'photo.png'),
    src = join(dir, 'source.mov');
  writeFileSync(photo, p.png(ph.width, ph.height, 3, rgb, ph.xmp && p.xmpPacket(ph.xmp)));
  if (row.kind === 'vcyl') {
    await writeVcyl(row, dir, rgb, range, view, src);
    return { view, src };
  }
  const args = ['make', row.kind, src, '--image', photo, '--quiet'];
  if (!ph.xmp) args.push('--projection', ph.projection, '--coverage', String(ph.coverage));
  if (row.tiles) args.push('--tiles', row.tiles);
  if (view) args.push('--view', view.join(','));
  args.push(...(row.make ?? []));
  if (row.hotSpots) {
    // Two hot spots elsewhere, and HOT_ID round the marker (written last, so it wins where they meet).
    const [mw, mh] = [ph.width / 20, ph.height / 5],
      x0 = Math.max(0, at.x - mw / 2),
      y0 = Math.max(0, at.y - mh / 2);
    const rects = [
      [ph.width / 8, ph.height / 4, ph.width / 16, ph.height / 3, 1],
      [(ph.width * 3) / 4, ph.height / 2, ph.width / 10, ph.height / 4, 3],
      [x0, y0, Math.min(mw, ph.width - x0), Math.min(mh, ph.height - y0), HOT_ID],
    ];
    const maskFile = join(dir, 'mask.png');
    writeFileSync(
      maskFile,
      p.png(
        ph.width,
        ph.height,
        1,
        p.mask(
          ph.width,
          ph.height,
          rects.map((r) => r.map(Math.round)),
        ),
      ),
    );
    args.push('--hot-spots', maskFile);
  }
  await px(...args);
  return { view, src, maskBytes: row.hotSpots ? readFileSync(join(dir, 'mask.png')).length : 0 };
}

// A 'vcyl' panorama: the photo turned anticlockwise, cut into tiles top to bottom.
async function writeVcyl(row, dir, rgb, range, view, out) {
  const { width: W, height: H } = row.photo,
    n = Number(row.tiles.split('x')[1]),
    turned = p.turnAnticlockwise(W, H, rgb);
  const tiles = [];
  for (let k = 0; k < n; ++k) {
    const name = join(dir, `tile${k}.png`),
      rows = W / n;
    writeFileSync(name, p.png(H, rows, 3, turned.subarray(k * rows * H * 3, (k + 1) * rows * H * 3)));
    tiles.push(name);
  }
  const half = deg(Math.atan(H / 2 / (W / rad(range.max - range.min))));
  const spec = { tiles, tileWidth: H, tileHeight: W / n, pan: [range.min, range.max], tilt: [-half, half], fov: [10, 2 * half], view };
  writeFileSync(join(dir, 'vcyl.json'), JSON.stringify(spec));
  await exec('python3', [join(here, 'write_vcyl.py'), out, join(dir, 'vcyl.json')]);
}

// An object movie of columns x rows views from frames; only the default view's frame holds the marker.
async function makeObject(row, dir) {
  const { columns, rows, column, row: r } = row.object,
    vw = 320,
    vh = 240;
  mkdirSync(join(dir, 'frames'));
  for (let i = 0; i < columns * rows; ++i) {
    const marked = i === (r - 1) * columns + column - 1;
    writeFileSync(
      join(dir, 'frames', `${String(i).padStart(3, '0')}.png`),
      p.png(vw, vh, 3, p.picture(vw, vh, marked ? { x: vw / 2, y: vh / 2 } : null, { radius: 12, seed: i })),
    );
  }
  const src = join(dir, 'source.mov');
  await px(
    'make',
    row.kind,
    src,
    '--frames',
    join(dir, 'frames'),
    '--columns',
    String(columns),
    '--rows',
    String(rows),
    '--view',
    row.view.join(','),
    '--quiet',
  );
  return { view: row.view, src };
}

// ---- what the viewer shows ----

// The hot-spot ID the viewer reports under the pointer at the canvas centre (0: none within 5 s).
async function hotSpotAtCentre(page) {
  for (let k = 0; k < 50; ++k) {
    await page.mouse.move(CANVAS.width / 2 + (k % 2), CANVAS.height / 2);
    const id = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'hotspot').at(-1)?.detail.id ?? 0);
    if (id) return id;
    await new Promise((r) => setTimeout(r, 100));
  }
  return 0;
}

async function viewerShows(file, { hotSpots = false } = {}) {
  const server = await s.serve([file]);
  const page = await s.openViewer(browser, `${server.base}/viewer/index.html?src=/movies/${basename(file)}`, CANVAS);
  try {
    const done = await s.waitForEvent(page, 'complete', 60000);
    assert.equal(done.name, 'complete', `the viewer reported: ${JSON.stringify(done.detail)}`);
    const marker = p.findMarker(await s.canvasPixels(page), CANVAS.width, CANVAS.height);
    const drawn = await page.evaluate(() => {
      const v = window.pxViewer;
      if (v.object) return { object: v.object.current()?.index ?? null };
      return { tiles: [...(v.tilesDrawn?.() ?? v.panorama.tilesInView())].sort((a, b) => a - b), view: { ...v.panorama.view } };
    });
    return { marker, ...drawn, hotSpot: hotSpots ? await hotSpotAtCentre(page) : null };
  } finally {
    await page.close();
    await server.stop();
  }
}

// ---- the order a viewer needs (docs/geometry.md) ----

// Each tile's centre direction { pan, tilt }, indexed as stored (row by row).
function tileCentres(g) {
  const rotated = g.type !== 'hcyl',
    across = g.tilesAcross,
    down = g.tilesDown;
  const W = rotated ? g.height : g.width,
    H = rotated ? g.width : g.height,
    cov = g.pan.max - g.pan.min;
  const r = W / rad(cov),
    spans = Math.abs(r * (Math.tan(rad(g.tilt.max)) - Math.tan(rad(g.tilt.min))) - H) < 2;
  const h = spans ? r * Math.tan(rad(g.tilt.max)) : H / 2;
  const tiltOf = (band, bands) => deg(Math.atan((h - ((band + 0.5) / bands) * H) / r));
  const out = [];
  for (let k = 0; k < down; ++k)
    for (let j = 0; j < across; ++j)
      out.push(
        rotated
          ? { pan: g.pan.min + ((k + 0.5) / down) * cov, tilt: tiltOf(j, across) }
          : { pan: g.pan.max - ((j + 0.5) / across) * cov, tilt: tiltOf(k, down) },
      );
  return out;
}

// The tiles a view draws by the 33 x 33-ray rule of docs/geometry.md, for the default
// view of record g kept inside the panorama as a viewer keeps it; sorted stored indices.
function raysHit(g) {
  const rotated = g.type !== 'hcyl',
    across = g.tilesAcross,
    down = g.tilesDown,
    aspect = 4 / 3;
  const W = rotated ? g.height : g.width,
    H = rotated ? g.width : g.height,
    cov = g.pan.max - g.pan.min;
  const r = W / rad(cov),
    spans = Math.abs(r * (Math.tan(rad(g.tilt.max)) - Math.tan(rad(g.tilt.min))) - H) < 2;
  const h = spans ? r * Math.tan(rad(g.tilt.max)) : H / 2;
  const tiltMax = spans ? g.tilt.max : deg(Math.atan(H / 2 / r)),
    tiltMin = spans ? g.tilt.min : -tiltMax;
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const fov = clamp(g.defaultView.fieldOfView, g.fieldOfView.min, Math.min(g.fieldOfView.max, tiltMax - tiltMin));
  const tilt = clamp(g.defaultView.tilt, tiltMin + fov / 2, tiltMax - fov / 2);
  const a = Math.min(deg(Math.atan(Math.tan(rad(fov / 2)) * aspect)), cov / 2);
  const pan = cov >= 360 ? g.defaultView.pan : clamp(g.defaultView.pan, g.pan.min + a, g.pan.max - a);
  const t = Math.tan(rad(fov / 2)),
    T = rad(tilt),
    hit = new Set();
  for (let i = 0; i <= 32; ++i)
    for (let j = 0; j <= 32; ++j) {
      const cx = (i / 16 - 1) * t * aspect,
        cy = (j / 16 - 1) * t;
      const yy = cy * Math.cos(T) + Math.sin(T),
        zz = cy * Math.sin(T) - Math.cos(T),
        along = Math.hypot(cx, zz);
      let u = (g.pan.max - (pan - deg(Math.atan2(cx, -zz)))) / cov;
      if (cov >= 360) u -= Math.floor(u);
      const x = u * W,
        y = h - (yy / along) * r;
      if (u < 0 || u > 1 || y < 0 || y > H) continue;
      const sx = rotated ? y : x,
        sy = rotated ? W - x : y;
      hit.add(Math.min(down - 1, Math.floor(sy / (g.height / down))) * across + Math.min(across - 1, Math.floor(sx / (g.width / across))));
    }
  return [...hit].sort((m, n) => m - n);
}

const angle = (a, b) =>
  Math.acos(Math.min(1, Math.sin(rad(a.tilt)) * Math.sin(rad(b.tilt)) + Math.cos(rad(a.tilt)) * Math.cos(rad(b.tilt)) * Math.cos(rad(a.pan - b.pan))));

// Problems with a panorama's tile order: the drawn tiles first (as a set), then the rest
// nearest first (one row: in steps round the ring from the tile holding the default pan).
function orderProblems(order, drawn, g) {
  const problems = [],
    first = order.slice(0, drawn.length).sort((a, b) => a - b);
  if (JSON.stringify(first) !== JSON.stringify(drawn))
    problems.push(`the file starts with tiles ${order.slice(0, drawn.length)}, the default view draws ${drawn}`);
  const rotated = g.type !== 'hcyl',
    oneRow = rotated ? g.tilesAcross === 1 : g.tilesDown === 1,
    cov = g.pan.max - g.pan.min;
  const rest = order.slice(drawn.length),
    dv = { pan: g.defaultView.pan, tilt: g.defaultView.tilt };
  let distance;
  if (oneRow) {
    const n = rotated ? g.tilesDown : g.tilesAcross,
      f = Math.min(Math.floor(((dv.pan - g.pan.min) / cov) * n), n - 1);
    const k0 = rotated ? f : n - 1 - f;
    distance = (i) => (cov >= 360 ? Math.min(Math.abs(i - k0), n - Math.abs(i - k0)) : Math.abs(i - k0));
  } else {
    const centres = tileCentres(g);
    distance = (i) => angle(centres[i], dv);
  }
  for (let i = 1; i < rest.length; ++i)
    if (distance(rest[i]) < distance(rest[i - 1]) - ANGLE_TOLERANCE) {
      problems.push(
        `after the default view, tile ${rest[i]} (${distance(rest[i]).toFixed(3)}) comes after the farther tile ${rest[i - 1]} (${distance(rest[i - 1]).toFixed(3)}): ${rest}`,
      );
      break;
    }
  return problems;
}

// Problems with the hot-spot track: a compressed image about the size of its mask's PNG,
// each tile before the picture tiles in the same order (or, with --order view, after the picture tile it covers).
function hotSpotProblems(row, layout, maskBytes) {
  const hot = layout.hotSpots,
    pic = layout.picture,
    problems = [];
  if (!hot) return ['the panorama has no hot-spot track'];
  const bytes = hot.sizes.reduce((a, b) => a + b, 0),
    budget = 2 * maskBytes + 256 * hot.sizes.length;
  if (bytes > budget) problems.push(`the hot-spot track holds ${bytes} bytes ('${hot.codec}') for a ${maskBytes}-byte mask PNG (at most ${budget})`);
  if (row.flatten?.includes('view')) {
    const all = [...pic.offsets.map((o, i) => [o, `p${i}`]), ...hot.offsets.map((o, i) => [o, `h${i}`])].sort((a, b) => a[0] - b[0]).map((e) => e[1]);
    const want = pic.fileOrder.flatMap((i) => [`p${i}`, `h${i}`]);
    if (all.join() !== want.join()) problems.push(`with --order view the tiles lie ${all}, not ${want}`);
  } else {
    if (Math.max(...hot.offsets) > Math.min(...pic.offsets)) problems.push('a hot-spot tile lies after a picture tile');
    if (hot.fileOrder.join() !== pic.fileOrder.join()) problems.push(`hot-spot tiles in the order ${hot.fileOrder}, picture tiles ${pic.fileOrder}`);
  }
  return problems;
}

const near = (a, b, tolerance = 0.01) => Math.abs(a - b) <= tolerance;

before(async () => {
  browser = await s.launch();
});
after(async () => {
  await browser?.close();
  w.remove();
});

describe('photo -> make -> flatten -> info -> viewer', { concurrency: 6 }, () => {
  for (const [n, row] of ROWS.entries())
    test(row.name, async () => {
      const dir = w.path(`row${n}`);
      mkdirSync(dir);
      const object = row.kind === 'vro2' || row.kind === 'vro1';
      const { view, src, maskBytes } = object ? await makeObject(row, dir) : await makePanorama(row, dir);
      if (row.patch) patchMovie(src, row.patch);
      const flat = join(dir, 'flat.mov');
      await px('--quiet', ...(row.flatten ?? []), src, flat);
      const d = await info(flat),
        shown = await viewerShows(flat, { hotSpots: row.hotSpots });
      const layout = await fileOrder(flat, d.kind);
      const problems = [];
      const centre = { x: CANVAS.width / 2, y: CANVAS.height / 2 },
        m = shown.marker;
      if (!(m.count > 20 && Math.hypot(m.x - centre.x, m.y - centre.y) <= MARKER_TOLERANCE))
        problems.push(`the marker is at ${m.count ? `(${m.x.toFixed(1)}, ${m.y.toFixed(1)}), ${m.count} pixels` : 'nowhere'} on the canvas, not at its centre`);
      if (object) {
        const g = d.geometry.object,
          want = (row.object.row - 1) * row.object.columns + row.object.column - 1;
        if (!(near(g.defaultView.pan, view[0]) && near(g.defaultView.tilt, view[1])))
          problems.push(`info gives the default view ${JSON.stringify(g.defaultView)}, asked ${view}`);
        if (shown.object !== want) problems.push(`the viewer shows view ${shown.object}, the default is ${want}`);
        if (layout.picture.fileOrder[0] !== want) problems.push(`the file starts with view ${layout.picture.fileOrder[0]}, the default is ${want}`);
      } else {
        const g = d.geometry.panorama,
          v = g.defaultView;
        const asked = row.expect ? [(g.pan.min + g.pan.max) / 2 + row.expect.panFromCentre, row.expect.tilt, row.expect.fov] : view;
        if (!(near(v.pan, asked[0]) && near(v.tilt, asked[1]) && near(v.fieldOfView, asked[2])))
          problems.push(`info gives the default view ${JSON.stringify(v)}, asked ${asked.map((x) => +x.toFixed(3))}`);
        const rays = raysHit(g);
        if (rays.join() !== shown.tiles.join()) problems.push(`the viewer's default view draws tiles ${shown.tiles}, its rays hit ${rays}`);
        problems.push(...orderProblems(layout.picture.fileOrder, shown.tiles, g));
        if (row.hotSpots) problems.push(...hotSpotProblems(row, layout, maskBytes));
        if (row.hotSpots && shown.hotSpot !== HOT_ID)
          problems.push(`the viewer reports hot spot ${shown.hotSpot} at the marker, the mask holds ${HOT_ID} there`);
      }
      assert.deepEqual(problems, []);
    });
});
