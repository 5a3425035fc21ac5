// Tours: VR 2.0 movies of several nodes (panoramas and objects) joined by
// link hot spots. The world container names the nodes and the default one;
// each node's world sample (its node information container) gives its name
// and its hot spots, and its span of movie time picks its samples out of the
// tracks the nodes share.
import { fail } from './bytes.js';
import { parseContainer, childOf } from './container.js';
import { readRecord, RECORDS } from './records.js';
import { movieTimeOf } from './timeline.js';
import { describeVR } from './vr.js';
import { panoramaGeometry, limitView, tilesDrawn } from './geometry.js';
import { startCell } from './object.js';

// "To" view fields a link record marks as given.
const VALID = { pan: 1, tilt: 2, fov: 4 };

/**
 * The tour a parsed movie holds, or null when it holds one node.
 * @param {import('./types.js').Movie} movie
 * @param {(offset: number, size: number) => Promise<Uint8Array>} read
 * @returns {Promise<import('./types.js').Tour | null>}
 */
export async function describeTour(movie, read) {
  const world = movie.tracks.find((t) => t.mediaType === 'pnvx' && t.enabled);
  if (!world || world.samples.length < 2) return null;
  const d = world.descriptions[0];
  if (!d || d.end - d.start <= 16) fail('bad-record', 'the tour has no world container');
  const root = parseContainer(d.u8.subarray(d.start + 16, d.end));
  const header = childOf(root, 'vrsc');
  const defaultId = header ? record(header, 'vrsc').defaultNodeId : 0;
  const listed = (childOf(root, 'vrnp')?.children ?? []).filter((c) => c.type === 'vrni');
  const movieScale = movie.timeScale || 600;
  const infos = await Promise.all(world.samples.map((s) => read(s.offset, s.size)));
  /** @type {import('./types.js').TourNode[]} */
  const nodes = world.samples.map((s, k) => {
    const info = parseContainer(infos[k]);
    const ndhd = childOf(info, 'ndhd'),
      h = ndhd ? record(ndhd, 'ndhd') : null;
    const nloc = listed[k] && childOf(listed[k], 'nloc');
    const type = h?.nodeType ?? (nloc ? record(nloc, 'nloc').nodeType : 'pano');
    const id = h?.nodeId || listed[k]?.id || k + 1;
    return {
      id,
      type,
      kind: /** @type {'object' | 'panorama'} */ (type === 'obje' ? 'object' : 'panorama'),
      name: stringAtom(info, h?.nameAtomId ?? 0),
      start: movieTimeOf(world, s.time, movieScale) ?? 0,
      duration: (s.duration * movieScale) / (world.timeScale || movieScale),
      hotSpots: hotSpotsOf(info),
    };
  });
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const scenes = new Map();
  return {
    defaultId: byId.has(defaultId) ? defaultId : nodes[0].id,
    nodes,
    byId,
    // The node's scene, read once (a failed read is tried again next time).
    scene(node) {
      let p = scenes.get(node.id);
      if (!p) {
        p = describeVR(movie, read, node);
        p.catch(() => scenes.delete(node.id));
        scenes.set(node.id, p);
      }
      return p;
    },
  };
}

function record(atom, name) {
  if (atom.bytes.end - atom.bytes.start < RECORDS[name].size) fail('bad-record', `a tour's '${name}' record is short`);
  return readRecord(atom.bytes, atom.bytes.start, name);
}

// The text of the string atom 'vrsg' with `id` among `parent`'s children ('' when there is none).
function stringAtom(parent, id) {
  const atom = id ? parent.children.find((c) => c.type === 'vrsg' && c.id === id) : null;
  if (!atom) return '';
  const b = atom.bytes,
    size = b.end - b.start;
  // A u16 length, or in some files a u32 size and then the u16 length; never past the data.
  const sized = size >= 6 && b.u32(b.start) === size;
  const at = b.start + (sized ? 6 : 2);
  if (at > b.end) return '';
  const length = Math.min(b.u16(at - 2), b.end - at);
  const chars = b.u8.subarray(at, at + length);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(chars);
  } catch {
    return new TextDecoder('windows-1252').decode(chars);
  }
}

// The hot spots of a node information container, by ID (the hot-spot image's pixel value).
function hotSpotsOf(info) {
  const out = new Map();
  const parent = childOf(info, 'hspa');
  for (const spot of parent?.children ?? []) {
    if (spot.type !== 'hots') continue;
    const hsin = childOf(spot, 'hsin');
    if (!hsin) continue;
    const h = record(hsin, 'hsin');
    const linkAtom = h.hotSpotType === 'link' ? childOf(spot, 'link') : null;
    let link = null;
    if (linkAtom) {
      const l = record(linkAtom, 'link'),
        view = {};
      if (l.toValidFlags & VALID.pan) view.pan = l.toPan;
      if (l.toValidFlags & VALID.tilt) view.tilt = l.toTilt;
      if (l.toValidFlags & VALID.fov && l.toFieldOfView > 0) view.fov = l.toFieldOfView;
      link = { to: l.destinationNodeId, view };
    }
    const best = h.bestPan || h.bestTilt || h.bestFieldOfView ? { pan: h.bestPan, tilt: h.bestTilt, fov: h.bestFieldOfView || undefined } : null;
    out.set(spot.id, { id: spot.id, type: h.hotSpotType, name: stringAtom(spot, h.nameAtomId), link, best });
  }
  return out;
}

// What a hot spot shows a user: its name and, for a link, where it leads.
export function hotSpotLabel(tour, hotSpot) {
  if (!hotSpot) return '';
  const to = hotSpot.link && tour.byId.get(hotSpot.link.to);
  const name = hotSpot.name || (to ? 'Link' : `Hot spot ${hotSpot.id}`);
  return to ? `${name} → ${nodeLabel(to)}` : name;
}

export const nodeLabel = (node) => node.name || `Node ${node.id}`;

// An object node's cell for a view given in pan and tilt (the rest from its default).
export function objectCell(scene, view = {}) {
  if (view.pan === undefined && view.tilt === undefined) return {};
  return startCell({
    ...scene,
    pan: { ...scene.pan, initial: view.pan ?? scene.pan.initial },
    tilt: { ...scene.tilt, initial: view.tilt ?? scene.tilt.initial },
  });
}

// The samples a node needs first when it is shown at `view`: a panorama's
// preview, the hot-spot tiles and tiles the view draws; an object's frames of
// the view shown. In file order.
export function firstSamples(scene, view = {}) {
  let out;
  if (scene.kind === 'panorama') {
    const g = panoramaGeometry(scene),
      fov = scene.fov.initial > 0 ? scene.fov.initial : g.fovMax;
    const drawn = tilesDrawn(g, scene.tiles, limitView(g, { pan: scene.pan.initial, tilt: scene.tilt.initial, fov, ...view }));
    const hot = scene.hotSpots,
      sameGrid = hot && hot.across === scene.tiles.across && hot.down === scene.tiles.down;
    out = [scene.preview?.sample, ...drawn.map((i) => scene.tiles.samples[i]), ...(sameGrid ? drawn.map((i) => hot.samples[i]) : [])];
  } else {
    const cell = { ...startCell(scene), ...objectCell(scene, view) };
    const s = scene,
      start = s.viewDuration * (s.columns * (s.rows * (s.defaultViewState - 1) + cell.row - 1) + cell.column - 1);
    out = s.framesOf(s.track, start).map((f) => f.sample);
  }
  return out.filter(Boolean).sort((a, b) => a.offset - b.offset);
}
