// A tour across the parts, as a user goes: synthetic photos (three panoramas
// linked 1 -> 2 -> 3 -> 1, and an object, tour_photos.mjs) -> `pxflatten make
// vrm2 --tour` -> `pxflatten` (flatten) -> `pxflatten info --json` -> the web
// viewer in headless Chromium, served by `pxflatten view`. A click on the
// link at the default node's view shows the second node at the link's arrival
// view: the marker its photo holds there is at the centre of the canvas. The
// file's layout (records first, then node by node in link distance from the
// default node) and the links' hot-spot records are read by the acceptance
// run's reader (tour_order.py).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import * as s from '../viewer/support.mjs';
import * as p from './photos.mjs';
import { writeTour, NODES, LINKS, OBJECT } from './tour_photos.mjs';

const exec = promisify(execFile);
const here = dirname(new URL(import.meta.url).pathname);
const CANVAS = { width: 640, height: 480 },
  MARKER_TOLERANCE = 4;
const w = s.workDir();
let browser;

const px = async (...args) => (await exec(s.PXFLATTEN, args, { maxBuffer: 1 << 26, timeout: 120000 })).stdout;
const info = async (file) => JSON.parse(await px('info', file, '--json'));

before(async () => {
  browser = await s.launch();
});
after(async () => {
  await browser?.close();
  w.remove();
});

const waitFor = (page, name, match = {}, ms = 60000) => s.waitForDetail(page, name, match, ms);

test('tour: photos -> make -> flatten -> info -> viewer, a click on the link shows the next node at its arrival view', async () => {
  const src = w.path('tour-source.mov'),
    flat = w.path('tour.mov');
  const tourFile = writeTour(w.dir);
  await px('make', 'vrm2', src, '--tour', tourFile, '--quiet');
  await px('--quiet', src, flat);

  // info: the nodes, the default one, the links with their arrival views, where each node is complete.
  const t = (await info(flat)).tour;
  assert.equal(t.defaultNode, 1);
  assert.deepEqual(
    t.nodes.map((n) => [n.id, n.type, n.name]),
    [...NODES.map((n) => [n.id, 'pano', n.name]), [OBJECT.id, 'obje', OBJECT.name]],
  );
  for (const n of NODES) {
    const v = t.nodes.find((x) => x.id === n.id).defaultView;
    assert.deepEqual([v.pan, v.tilt, v.fieldOfView], [n.view.pan, n.view.tilt, n.view.fov], `node ${n.id}'s default view`);
  }
  const links = t.nodes.flatMap((n) => n.links.map((l) => ({ from: n.id, to: l.destination, name: l.name, arrival: l.arrival })));
  assert.deepEqual(
    links,
    LINKS.map((l) => ({
      from: l.from,
      to: l.to,
      name: l.name,
      arrival: { pan: l.arrival?.pan ?? null, tilt: l.arrival?.tilt ?? null, fieldOfView: l.arrival?.fov ?? null },
    })),
  );
  const complete = t.nodes.map((n) => n.completeAt);
  assert.ok(complete[0] < complete[1] && complete[1] < complete[2] && complete[2] < complete[3], `nodes complete at ${complete}`);

  // The layout, read on its own: every record first, then node 1, 2, 3 (link distance), the object last, each in one run.
  const layout = JSON.parse((await exec('python3', [join(here, 'tour_order.py'), flat])).stdout);
  assert.ok(layout.recordsEnd <= layout.picturesStart, 'a world or node sample lies among the pictures');
  assert.deepEqual(
    layout.nodes.map((n) => n.id),
    [1, 2, 3, 4],
  );
  for (let i = 1; i < layout.nodes.length; ++i)
    assert.ok(layout.nodes[i - 1].end <= layout.nodes[i].first, `node ${layout.nodes[i].id} starts inside the one before`);
  // Each link's hot-spot record: its rectangle where the photo's is (the panorama keeps the photo's pixels here),
  // the best view at its centre (the default view the rectangle lies round) at the node's default field of view.
  const written = JSON.parse(readFileSync(tourFile, 'utf8'));
  // A region across the seam (node 3's, by mask value) has the bounding box of all its columns and its centre at pan 0.
  for (const n of NODES) {
    const link = LINKS.find((l) => l.from === n.id),
      [spot] = layout.nodes.find((x) => x.id === n.id).hotSpots;
    const [pan, tilt, fov] = spot.best;
    if (link.mask) {
      assert.deepEqual(spot.rect, [link.mask.rows[0], 0, link.mask.rows[1], 2048], `node ${n.id}'s link rectangle`);
      assert.ok(Math.min(pan % 360, 360 - (pan % 360)) < 0.1, `node ${n.id}'s best pan ${pan}, not 0`);
      continue;
    }
    const [left, top, right, bottom] = written.links.find((l) => l.from === n.id).rect;
    assert.deepEqual(spot.rect, [top, left, bottom, right], `node ${n.id}'s link rectangle`);
    assert.ok(Math.abs(pan - n.view.pan) < 0.1 && Math.abs(tilt - n.view.tilt) < 0.1 && fov === n.view.fov, `node ${n.id}'s best view ${spot.best}`);
  }

  // The viewer: the default node, then a click at the centre, on the link to node 2.
  const server = await s.serve([flat]);
  const page = await s.openViewer(browser, `${server.base}/viewer/index.html?src=/movies/tour.mov`, CANVAS);
  try {
    await waitFor(page, 'complete', { node: 1 });
    await page.waitForFunction(() => window.pxViewer.hotSpots?.tiles.size === window.pxViewer.scene.hotSpots?.samples.length, { timeout: 60000 });
    let hot = null;
    for (let k = 0; k < 100 && !hot?.id; ++k) {
      await page.mouse.move(CANVAS.width / 2 + (k % 2), CANVAS.height / 2);
      hot = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'hotspot').at(-1)?.detail);
      if (!hot?.id) await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(hot?.to?.id, 2, `the hot spot at the centre: ${JSON.stringify(hot)}`);
    await page.mouse.click(CANVAS.width / 2, CANVAS.height / 2);
    await waitFor(page, 'defaultview', { node: 2 });
    const m = p.findMarker(await s.canvasPixels(page), CANVAS.width, CANVAS.height);
    assert.ok(
      m.count > 20 && Math.hypot(m.x - CANVAS.width / 2, m.y - CANVAS.height / 2) <= MARKER_TOLERANCE,
      `node 2's marker is at ${m.count ? `(${m.x.toFixed(1)}, ${m.y.toFixed(1)}), ${m.count} pixels` : 'nowhere'}, not at the centre`,
    );
  } finally {
    await page.close();
    await server.stop();
  }
});
