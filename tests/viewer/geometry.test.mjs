// The viewer's geometry and time rules as pure functions, without a browser:
// where the horizon lies, how a view is kept inside the panorama, which tiles
// a view draws, and how a movie time becomes a media time.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { panoramaGeometry, limitView, tilesDrawn, imagePoint } from '../../viewer/src/geometry.js';
import { mediaTimeAt, samplesInMovieSpan } from '../../viewer/src/timeline.js';

const scene = ({ width = 2048, height = 768, across = 8, down = 1, rotated = false, pan = [0, 360], tilt = [-45, 45], fov = [5, 90] }) => ({
  rotated,
  tiles: { width: rotated ? height : width, height: rotated ? width : height, across, down },
  pan: { min: pan[0], max: pan[1] },
  tilt: { min: tilt[0], max: tilt[1] },
  fov: { min: fov[0], max: fov[1] },
});
const near = (a, b, e = 1e-6) => Math.abs(a - b) <= e;
const rAt = (w, cov) => w / ((cov * Math.PI) / 180);
const deg = (x) => (x * 180) / Math.PI;

describe('the horizon row and tilt limits', () => {
  const r = rAt(2048, 360);
  const off = { top: 11, bottom: -deg(Math.atan((768 - r * Math.tan((11 * Math.PI) / 180)) / r)) };
  const cases = [
    // name, tilt record, expected horizon, expected tilt limits
    ['centred range', [-deg(Math.atan(384 / r)), deg(Math.atan(384 / r))], 384, [-deg(Math.atan(384 / r)), deg(Math.atan(384 / r))]],
    ['off-centre range (lower part of a sphere)', [off.bottom, off.top], r * Math.tan((11 * Math.PI) / 180), [off.bottom, off.top]],
    // A nominal range on a taller image (older files): the middle row, the range as recorded.
    ['a range smaller than the image: the middle row', [-20, 30], 384, [-20, 30]],
    ['no range: the middle row', [0, 0], 384, [-deg(Math.atan(384 / r)), deg(Math.atan(384 / r))]],
    ['a range the height cannot hold: the middle row', [-80, 80], 384, [-deg(Math.atan(384 / r)), deg(Math.atan(384 / r))]],
  ];
  for (const [name, tilt, horizon, [lo, hi]] of cases)
    test(name, () => {
      const g = panoramaGeometry(scene({ tilt }));
      assert.ok(near(g.horizon, horizon, 1e-3), `horizon ${g.horizon}, want ${horizon}`);
      assert.ok(near(g.tiltMin, lo, 1e-3) && near(g.tiltMax, hi, 1e-3), `tilt ${g.tiltMin} … ${g.tiltMax}`);
      // The horizon row looks at tilt 0: the centre ray of a level view meets it.
      assert.ok(near(imagePoint(g, { pan: 180, tilt: 0, fov: 10 }, 0, 0).y, horizon, 1e-6));
    });
});

test('a view is kept inside the panorama: fov, then tilt, then a partial pan', () => {
  const g = panoramaGeometry(scene({ pan: [0, 120], width: 2048, height: 1200, tilt: [-30, 20], fov: [10, 90] }));
  const a = (fov) => deg(Math.atan(Math.tan((fov * Math.PI) / 360) * (4 / 3)));
  const cases = [
    [
      { pan: 60, tilt: 0, fov: 120 },
      { pan: 60, tilt: -5, fov: 50 },
    ], // fov to maxTilt − minTilt, tilt to the middle
    [
      { pan: 60, tilt: 40, fov: 2 },
      { pan: 60, tilt: 20 - 5, fov: 10 },
    ],
    [
      { pan: 0, tilt: -30, fov: 30 },
      { pan: a(30), tilt: -15, fov: 30 },
    ],
    [
      { pan: 500, tilt: 0, fov: 30 },
      { pan: 120 - a(30), tilt: 0, fov: 30 },
    ],
  ];
  for (const [asked, want] of cases) {
    const got = limitView(g, asked);
    for (const k of ['pan', 'tilt', 'fov'])
      assert.ok(near(got[k], want[k], 1e-9), `${JSON.stringify(asked)} -> ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
  const full = panoramaGeometry(scene({}));
  assert.equal(limitView(full, { pan: -90, tilt: 0, fov: 60 }).pan, 270);
});

describe('the tiles a view draws', () => {
  const cases = [
    // 8 x 1 'hcyl', pan 180 of 0 … 360, 75° across: pans 142.5 … 217.5, the columns either side of the middle.
    ['8 x 1 unrotated', scene({}), { pan: 180, tilt: 0, fov: 60 }, [3, 4]],
    // Left edge = maximum pan: pan 315 lies in column 0 (360 … 315) and 1.
    ['8 x 1 unrotated, pan 315', scene({}), { pan: 315, tilt: 0, fov: 30 }, [0, 1]],
    // Rotated: stored tile k holds minPan + k/8 × 360, so pan 22.5 … 67.5 is tiles 0 and 1.
    ['1 x 8 rotated, pan 45', scene({ rotated: true, across: 1, down: 8 }), { pan: 45, tilt: 0, fov: 30 }, [0, 1]],
    // Two rows: a level view at the horizon (the middle) needs both rows; looking up, only the top one.
    ['8 x 2, level', scene({ down: 2 }), { pan: 180, tilt: 0, fov: 30 }, [3, 4, 11, 12]],
    ['8 x 2, looking up', scene({ down: 2 }), { pan: 180, tilt: 30, fov: 20 }, [3, 4]],
  ];
  for (const [name, s, view, want] of cases)
    test(name, () => {
      const g = panoramaGeometry(s);
      assert.deepEqual(tilesDrawn(g, s.tiles, limitView(g, view)), want);
    });
});

describe('movie time to media time', () => {
  const track = (timeScale, durations, edits) => {
    let t = 0;
    return { timeScale, edits, samples: durations.map((duration) => ({ time: (t += duration) - duration, duration })) };
  };
  test('a media scale of 30 under a movie scale of 600', () => {
    const t = track(30, Array(36).fill(3), [{ duration: 2160, mediaTime: 0, rate: 1 }]);
    assert.equal(mediaTimeAt(t, 600, 600), 30);
    // View 13 of 36 starts at 12 × 60 movie units: sample 12, not sample 240 (or none).
    assert.deepEqual(
      samplesInMovieSpan(t, 720, 60, 600).map((s) => s.index),
      [12],
    );
  });
  test('an edit list that starts late and skips media', () => {
    const t = track(30, Array(10).fill(3), [
      { duration: 120, mediaTime: -1, rate: 1 },
      { duration: 600, mediaTime: 6, rate: 1 },
    ]);
    assert.equal(mediaTimeAt(t, 60, 600), null);
    assert.equal(mediaTimeAt(t, 120, 600), 6);
    assert.deepEqual(
      samplesInMovieSpan(t, 180, 120, 600).map((s) => s.index),
      [3, 4],
    );
  });
  test('several frames in one view', () => {
    const t = track(600, Array(8).fill(30), null); // no edit list: media from 0
    assert.deepEqual(
      samplesInMovieSpan(t, 60, 60, 600).map((s) => s.index),
      [2, 3],
    );
  });
});

describe('tiles spread over textures no larger than the limit', async () => {
  const { pageLayout } = await import('../../viewer/src/pages.js');
  const cases = [
    // tiles, limit, textures, scale
    [{ width: 1024, height: 384, across: 8, down: 1 }, 8192, 1, 1],
    [{ width: 32000, height: 8000, across: 32, down: 2 }, 8192, 4, 1],
    [{ width: 8000, height: 32000, across: 2, down: 32 }, 4096, 16, 1],
    [{ width: 20000, height: 4000, across: 1, down: 1 }, 8192, 1, 8192 / 20000],
  ];
  for (const [tiles, limit, textures, scale] of cases)
    test(`${tiles.width} x ${tiles.height} in ${tiles.across} x ${tiles.down} tiles, limit ${limit}`, () => {
      const l = pageLayout(tiles, limit);
      assert.equal(l.pages.length, textures);
      assert.ok(near(l.scale, scale, 1e-9), `scale ${l.scale}`);
      for (const p of l.pages) assert.ok(p.width <= limit && p.height <= limit, JSON.stringify(p));
      // Every tile lands inside its page, and the tiles of a page cover it edge to edge.
      for (let row = 0; row < tiles.down; ++row)
        for (let column = 0; column < tiles.across; ++column) {
          const at = l.place(column, row);
          assert.ok(at.x >= 0 && at.y >= 0 && at.x + at.width <= at.page.width && at.y + at.height <= at.page.height, JSON.stringify(at));
        }
      const area = l.pages.reduce((n, p) => n + p.width * p.height, 0);
      assert.ok(near(area, Math.round(tiles.width * l.scale) * Math.round(tiles.height * l.scale), tiles.width + tiles.height));
    });
});
