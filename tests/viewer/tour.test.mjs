// The viewer plays tours (tests/crosspart/tour_photos.mjs: three panoramas in
// a ring and an object), flattened and as authored: it starts at the default
// node; the link under the pointer shows its name and destination; a click,
// or Enter on a focused link, moves to the destination at the link's arrival
// view; the node menu opens any node; ?node= starts elsewhere; back and
// forward follow the browser's history. Every wait is for an observable state.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import * as s from './support.mjs';
import { writeTour, NODES, LINKS, OBJECT } from '../crosspart/tour_photos.mjs';

const CANVAS = { width: 640, height: 480 };
const w = s.workDir();
let browser, server;

before(async () => {
  const tour = writeTour(w.dir);
  s.make('vrm2', w.path('tour-source.mov'), '--tour', tour, '--quiet');
  s.flatten(w.path('tour-source.mov'), w.path('tour.mov'));
  [browser, server] = await Promise.all([s.launch(), s.serve([w.path('tour.mov'), w.path('tour-source.mov')])]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
  w.remove();
});

const open = (file, query = '') => s.openViewer(browser, `${server.base}/viewer/index.html?src=/movies/${file}${query}`, CANVAS);

const waitFor = (page, name, match = {}, ms = 30000) => s.waitForDetail(page, name, match, ms);

// Moves the pointer about the canvas centre until the viewer reports a hot spot there.
async function hoverCentre(page) {
  await hotSpotTilesIn(page);
  for (let k = 0; k < 100; ++k) {
    await page.mouse.move(CANVAS.width / 2 + (k % 2), CANVAS.height / 2);
    const e = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'hotspot').at(-1)?.detail);
    if (e?.id) return e;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no hot spot under the pointer at the canvas centre');
}

// Waits until every hot-spot tile of the node shown is decoded.
const hotSpotTilesIn = (page) =>
  page.waitForFunction(() => window.pxViewer.hotSpots?.tiles.size === window.pxViewer.scene.hotSpots?.samples.length, { timeout: 60000 });

const near = (a, b) => Math.abs(a - b) < 0.01;
const viewOf = (page) => page.evaluate(() => window.pxViewer.view);
const nodeOf = (page) => page.evaluate(() => window.pxViewer.node?.id);

describe('tours in the viewer', { concurrency: 2 }, () => {
  for (const file of ['tour.mov', 'tour-source.mov'])
    test(`${file}: the default node, a link's label, a click to the arrival view, back and forward`, async () => {
      const page = await open(file);
      try {
        const first = await waitFor(page, 'node');
        assert.deepEqual([first.id, first.name, first.from], [1, 'Hall', null]);
        await waitFor(page, 'complete', { node: 1 }); // its hot-spot tiles are in
        const hot = await hoverCentre(page);
        assert.deepEqual([hot.name, hot.to], ['To the kitchen', { id: 2, name: 'Kitchen' }]);
        const tip = await page.$eval('.pxv-tip', (e) => ({ text: e.textContent, shown: getComputedStyle(e).display !== 'none' }));
        assert.deepEqual(tip, { text: 'To the kitchen → Kitchen', shown: true });

        await page.mouse.click(CANVAS.width / 2, CANVAS.height / 2);
        const moved = await waitFor(page, 'node', { id: 2 });
        assert.equal(moved.from, 1);
        await waitFor(page, 'defaultview', { node: 2 });
        const arrival = LINKS[0].arrival,
          v = await viewOf(page);
        assert.ok(near(v.pan, arrival.pan) && near(v.tilt, arrival.tilt) && near(v.fov, arrival.fov), `arrived at ${JSON.stringify(v)}`);
        assert.equal(new URL(page.url()).searchParams.get('node'), '2');
        assert.equal(await page.$$eval('.pxv canvas', (c) => c.length), 1, "the last node's picture is gone once the new one shows");
        assert.equal(await page.$eval('.pxv-nodes', (e) => e.value), '2');

        await page.evaluate(() => window.pxViewer.setView({ pan: 250 }));
        await page.evaluate(() => history.back());
        await waitFor(page, 'defaultview', { node: 1 });
        const back = await viewOf(page);
        assert.ok(near(back.pan, NODES[0].view.pan), `back at pan ${back.pan}`);
        await page.evaluate(() => history.forward());
        await waitFor(page, 'node', { id: 2, from: 1 });
        await page.waitForFunction(() => window.pxEvents.filter((e) => e.name === 'defaultview' && e.detail.node === 2).length === 2);
        assert.ok(near((await viewOf(page)).pan, 250), 'forward returns to the view the node was left at');
        assert.equal(await nodeOf(page), 2);
      } finally {
        await page.close();
      }
    });

  test('Enter on a focused link follows it; the node menu opens an object', async () => {
    const page = await open('tour.mov');
    try {
      await waitFor(page, 'defaultview', { node: 1 });
      const label = await page.$eval('.pxv-link', (e) => e.textContent);
      assert.equal(label, 'To the kitchen → Kitchen');
      // A focused link turns the view to its hot spot (the record's best view: the link's rectangle lies round the default view).
      await page.evaluate(() => window.pxViewer.setView({ pan: 150, tilt: 10 }));
      await page.focus('.pxv-link');
      const turned = await viewOf(page);
      assert.ok(Math.abs(turned.pan - NODES[0].view.pan) < 0.5 && Math.abs(turned.tilt - NODES[0].view.tilt) < 0.5, `turned to ${JSON.stringify(turned)}`);
      assert.equal((await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'hotspot').at(-1))).detail.to.id, 2);
      // The page may keep the tour where it is: a cancelled hotspotclick is not followed.
      await page.evaluate(() => document.getElementById('viewer').addEventListener('pxview:hotspotclick', (e) => e.preventDefault(), { once: true }));
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.pxEvents.some((e) => e.name === 'hotspotclick' && e.detail.to === 2), { timeout: 30000 });
      assert.equal(await nodeOf(page), 1, 'a cancelled click moved the tour');
      await page.keyboard.press('Enter');
      await waitFor(page, 'defaultview', { node: 2 });
      assert.ok(near((await viewOf(page)).pan, LINKS[0].arrival.pan));

      await page.select('.pxv-nodes', String(OBJECT.id));
      const node = await waitFor(page, 'node', { id: OBJECT.id });
      assert.deepEqual([node.kind, node.name], ['object', OBJECT.name]);
      await waitFor(page, 'defaultview', { node: OBJECT.id });
      const shown = await page.evaluate(() => ({
        object: !!window.pxViewer.object,
        panorama: !!window.pxViewer.panorama,
        zoom: document.querySelector('.pxv-zoom-in').hidden,
      }));
      assert.deepEqual(shown, { object: true, panorama: false, zoom: true });
      assert.equal(await page.$$eval('.pxv-link', (l) => l.length), 0, 'the object has no links');
    } finally {
      await page.close();
    }
  });

  test('once a node is complete, what its link leads to is fetched ahead, and the next node shows from it', async () => {
    const page = await open('tour.mov');
    try {
      await waitFor(page, 'complete', { node: 1 });
      // The preview, the tiles and the hot-spot tiles of the arrival view (2 tiles each here).
      await page.waitForFunction(() => window.pxViewer.linkAhead.get(2)?.size === 5, { timeout: 30000 });
      await page.evaluate(() => Promise.all(window.pxViewer.linkAhead.get(2).values()));
      await hoverCentre(page);
      await page.mouse.click(CANVAS.width / 2, CANVAS.height / 2);
      await waitFor(page, 'defaultview', { node: 2 });
      assert.equal(await page.evaluate(() => window.pxViewer.linkAhead.get(2)?.size), 0, 'node 2 did not take the bytes fetched ahead');
      assert.ok(near((await viewOf(page)).pan, LINKS[0].arrival.pan));
    } finally {
      await page.close();
    }
  });

  test('?node= opens another node first; an unknown one starts at the default node with a notice', async () => {
    for (const [query, id, notice] of [
      ['&node=3', 3, false],
      ['&node=9', 1, true],
    ]) {
      const page = await open('tour.mov', query);
      try {
        const first = await waitFor(page, 'node');
        assert.equal(first.id, id, query);
        await waitFor(page, 'defaultview', { node: id });
        const notices = await page.evaluate(() => window.pxEvents.filter((e) => e.name === 'notice').map((e) => e.detail.message));
        assert.equal(
          notices.some((m) => m.includes('no place with the ID 9')),
          notice,
          `${query}: ${notices}`,
        );
      } finally {
        await page.close();
      }
    }
  });
});
