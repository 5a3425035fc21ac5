// A tour's records as the viewer reads them (viewer/src/tour.js), without a
// browser, on a hand-built world: the default node, node names in both string
// layouts and in a legacy 8-bit encoding, hot spots with their links (only the
// arrival fields the valid flags give) and best views, node spans in movie time
// from a world track of another time scale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Bytes } from '../../viewer/src/bytes.js';
import { describeTour, hotSpotLabel } from '../../viewer/src/tour.js';

const be = (n, width) => Array.from({ length: width }, (_, i) => (n / 2 ** (8 * (width - 1 - i))) & 255);
const u16 = (n) => be(n, 2);
const u32 = (n) => be(n >>> 0, 4);
const f32 = (v) => {
  const d = new DataView(new ArrayBuffer(4));
  d.setFloat32(0, v);
  return [...new Uint8Array(d.buffer)];
};
const cc = (s) => [...s].map((c) => c.charCodeAt(0));
const catom = (type, id, data, kids = []) => {
  const body = [...data, ...kids.flat()];
  return [...u32(20 + body.length), ...cc(type), ...u32(id), 0, 0, ...u16(kids.length), 0, 0, 0, 0, ...body];
};
const container = (...atoms) => [...new Array(12).fill(0), ...catom('sean', 1, [], atoms)];
const record = (size, fields) => {
  const out = new Array(size).fill(0);
  for (const [at, bytes] of fields) out.splice(at, bytes.length, ...bytes);
  return out;
};

const ndhd = (id, type, name) =>
  catom(
    'ndhd',
    1,
    record(28, [
      [0, u16(2)],
      [4, cc(type)],
      [8, u32(id)],
      [12, u32(name)],
    ]),
  );
const hsin = (type, name, best = [0, 0, 0]) =>
  catom(
    'hsin',
    1,
    record(68, [
      [4, cc(type)],
      [8, u32(name)],
      [28, [...f32(best[0]), ...f32(best[1]), ...f32(best[2])]],
    ]),
  );
const link = (to, valid, [pan, tilt, fov]) =>
  catom(
    'link',
    1,
    record(72, [
      [4, u32(to)],
      [36, u32(valid)],
      [40, [...f32(pan), ...f32(tilt), ...f32(fov)]],
    ]),
  );
const shortString = (id, chars) => catom('vrsg', id, [...u16(chars.length), ...chars]);
const sizedString = (id, chars) => catom('vrsg', id, [...u32(6 + chars.length), ...u16(chars.length), ...chars]);

test('a tour: default node, names, links with their arrival views, best views, spans in movie time', async () => {
  const world = container(
    catom('vrsc', 1, record(24, [[8, u32(20)]])),
    catom(
      'vrnp',
      1,
      [],
      [10, 20, 30].map((id) => catom('vrni', id, [], [catom('nloc', 1, record(24, [[4, cc(id === 30 ? 'obje' : 'pano')]]))])),
    ),
  );
  const infos = [
    container(
      ndhd(10, 'pano', 1),
      shortString(1, cc('Hall')),
      catom(
        'hspa',
        1,
        [],
        [
          catom('hots', 3, [], [hsin('link', 1, [45, -5, 50]), shortString(1, cc('To the kitchen')), link(20, 1, [300, 12, 40])]),
          catom('hots', 7, [], [hsin('url ', 0)]),
        ],
      ),
    ),
    container(
      ndhd(20, 'pano', 2),
      sizedString(2, [...new TextEncoder().encode('Küche')]),
      catom('hspa', 1, [], [catom('hots', 1, [], [hsin('link', 0), link(10, 7, [10, 2, 55])])]),
    ),
    container(ndhd(30, 'obje', 1), shortString(1, cc('Caf\xe9'))),
  ];
  // The file: the node information containers one after another; the world track's time scale is 30 against the movie's 600.
  const file = new Uint8Array(infos.flat());
  let at = 0;
  const samples = infos.map((c, k) => ({ offset: (at += k ? infos[k - 1].length : 0), size: c.length, time: 12 * k, duration: 12 }));
  const entry = new Uint8Array([...new Array(16).fill(0), ...world]);
  const movie = {
    timeScale: 600,
    userData: {},
    tracks: [{ id: 1, mediaType: 'pnvx', enabled: true, timeScale: 30, references: {}, descriptions: [new Bytes(entry)], samples }],
  };
  const t = await describeTour(movie, async (o, n) => file.subarray(o, o + n));
  assert.equal(t.defaultId, 20);
  assert.deepEqual(
    t.nodes.map((n) => [n.id, n.kind, n.name, n.start, n.duration]),
    [
      [10, 'panorama', 'Hall', 0, 240],
      [20, 'panorama', 'Küche', 240, 240],
      [30, 'object', 'Café', 480, 240],
    ],
  );
  const hall = t.byId.get(10).hotSpots;
  assert.deepEqual(hall.get(3), { id: 3, type: 'link', name: 'To the kitchen', link: { to: 20, view: { pan: 300 } }, best: { pan: 45, tilt: -5, fov: 50 } });
  assert.deepEqual(hall.get(7), { id: 7, type: 'url ', name: '', link: null, best: null });
  assert.deepEqual(t.byId.get(20).hotSpots.get(1).link, { to: 10, view: { pan: 10, tilt: 2, fov: 55 } });
  assert.equal(hotSpotLabel(t, hall.get(3)), 'To the kitchen → Küche');
  assert.equal(hotSpotLabel(t, t.byId.get(20).hotSpots.get(1)), 'Link → Hall');
  assert.equal(hotSpotLabel(t, hall.get(7)), 'Hot spot 7');
});

test('a movie of one node is no tour', async () => {
  const one = { timeScale: 600, userData: {}, tracks: [{ mediaType: 'pnvx', enabled: true, descriptions: [], samples: [{ offset: 0, size: 80 }] }] };
  assert.equal(await describeTour(one, async () => new Uint8Array(0)), null);
});
