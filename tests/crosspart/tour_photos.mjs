// A tour made from synthetic photos for the tests across the parts and the
// viewer's tour tests: three full-circle cylindrical panoramas linked in a
// ring (1 -> 2 -> 3 -> 1) and an object (4) no link reaches. The links of
// nodes 1 and 2 are rectangles round the point their node's default view looks
// at, so a click at the canvas centre follows them; node 3's is a value of its
// hot-spot image in a region across the seam of the circle; node 2's photo holds the marker where the
// link from node 1 arrives (node 2's own default view looks elsewhere), node
// 1's where the link from node 3 arrives. Where directions lie in the photos
// follows docs/geometry.md, worked out in photos.mjs.
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as p from './photos.mjs';

export const PHOTO = { width: 2048, height: 512, coverage: 360 };
export const NODES = [
  { id: 1, name: 'Hall', view: { pan: 30, tilt: 0, fov: 50 } },
  { id: 2, name: 'Kitchen', view: { pan: 90, tilt: 0, fov: 50 } },
  { id: 3, name: 'Garden', view: { pan: 300, tilt: 0, fov: 50 } },
];
export const LINKS = [
  { from: 1, to: 2, name: 'To the kitchen', arrival: { pan: 200, tilt: 5, fov: 40 } },
  { from: 2, to: 3, name: 'To the garden' },
  // By a value of node 3's hot-spot image, in a region across the seam of the circle (pan 0).
  { from: 3, to: 1, name: 'Back to the hall', arrival: { pan: 120, tilt: 0, fov: 50 }, mask: { value: 9, columns: 30, rows: [200, 312] } },
];
export const OBJECT = { id: 4, name: 'Vase', columns: 6, rows: 1 };
const HALF = 40; // half a link rectangle's side, photo pixels

const geometry = { width: PHOTO.width, height: PHOTO.height, maxPan: 360, coverage: 360 };
const at = (view) => p.cylinderPoint(geometry, view.pan, view.tilt);

// Writes the photos, frames and tour.json into dir; returns the tour file's path.
export function writeTour(dir) {
  const tour = { default: 1, nodes: [], links: [] };
  for (const n of NODES) {
    const arriving = LINKS.find((l) => l.to === n.id && l.arrival);
    const marker = arriving ? at(arriving.arrival) : null;
    const rgb = p.picture(PHOTO.width, PHOTO.height, marker, { wrap: true, seed: n.id });
    writeFileSync(join(dir, `node${n.id}.png`), p.png(PHOTO.width, PHOTO.height, 3, rgb));
    const node = { id: n.id, name: n.name, photo: `node${n.id}.png`, projection: 'cylindrical', coverage: 360, view: n.view };
    const m = LINKS.find((l) => l.from === n.id && l.mask)?.mask;
    if (m) {
      const { width: W, height: H } = PHOTO,
        [y0, y1] = m.rows;
      const rects = [
        [0, y0, m.columns, y1 - y0, m.value],
        [W - m.columns, y0, m.columns, y1 - y0, m.value],
      ];
      writeFileSync(join(dir, `node${n.id}-ids.png`), p.png(W, H, 1, p.mask(W, H, rects)));
      node.hotSpots = `node${n.id}-ids.png`;
    }
    tour.nodes.push(node);
  }
  for (const l of LINKS) {
    const c = at(NODES.find((n) => n.id === l.from).view);
    const region = l.mask ? { mask: l.mask.value } : { rect: [Math.round(c.x - HALF), Math.round(c.y - HALF), Math.round(c.x + HALF), Math.round(c.y + HALF)] };
    tour.links.push({ from: l.from, to: l.to, name: l.name, ...region, ...(l.arrival && { arrival: l.arrival }) });
  }
  mkdirSync(join(dir, 'vase'));
  const frames = [];
  for (let i = 0; i < OBJECT.columns * OBJECT.rows; ++i) {
    const name = `vase/${String(i).padStart(2, '0')}.png`;
    writeFileSync(join(dir, name), p.png(160, 120, 3, p.picture(160, 120, null, { seed: 10 + i })));
    frames.push(name);
  }
  tour.nodes.push({ id: OBJECT.id, name: OBJECT.name, frames, rows: OBJECT.rows });
  const file = join(dir, 'tour.json');
  writeFileSync(file, JSON.stringify(tour, null, 1));
  return file;
}
