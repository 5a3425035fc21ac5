// What kind of VR movie a parsed movie is, and its records: the panorama or
// object parameters, the tracks that hold tiles, views, hot spots and preview.
import { Bytes, fail } from './bytes.js';
import { children } from './atoms.js';
import { parseContainer, childOf, referenceEntries } from './container.js';

// read(offset, size) -> Promise<Uint8Array>: sample bytes, awaited as they arrive.
export async function describeVR(movie, read) {
  const byType = (t) => movie.tracks.filter((k) => k.mediaType === t);
  const world = byType('pnvx').find((t) => t.enabled);
  const ctyp = movie.userData.ctyp?.[0];
  const controller = ctyp && ctyp.length >= 4 ? String.fromCharCode(...ctyp.subarray(0, 4)) : '';
  if (world) {
    const pano = byType('pano')[0], obje = byType('obje')[0];
    if (pano) return panoramaV2(movie, pano, read);
    if (obje) return objectV2(movie, obje, read);
    fail('not-vr', 'the movie has a VR world but no panorama or object node');
  }
  const stpn = byType('STpn')[0];
  if (stpn || controller.toLowerCase() === 'stpn') {
    if (!stpn) fail('not-vr', 'the movie names a VR 1.0 panorama but has no panorama track');
    return panoramaV1(movie, stpn, read);
  }
  if (controller === 'stna') return objectV1(movie);
  fail('not-vr', 'this movie is not a VR movie (no panorama or object)');
}

const trackById = (movie, id) => movie.tracks.find((t) => t.id === id && id !== 0);
const referenced = (movie, node, type, index) => trackById(movie, node.references[type]?.[index - 1] ?? 0);

async function firstSample(track, read, what) {
  const s = track.samples[0];
  if (!s) fail('bad-record', `the ${what} track has no sample`);
  return read(s.offset, s.size);
}

// Tiles of a panorama image (or hot-spot image) laid out C x R in stored orientation.
function tileSet(track, width, height, across, down) {
  if (!track) return null;
  if (!across || !down) fail('bad-record', 'the panorama record gives no tile layout');
  const count = across * down;
  if (track.samples.length < count) fail('bad-record', `the panorama needs ${count} tiles but its track holds ${track.samples.length}`);
  return { track, width, height, across, down, samples: track.samples.slice(0, count) };
}

async function panoramaV2(movie, node, read) {
  const root = parseContainer(await firstSample(node, read, 'panorama node'));
  const pdat = childOf(root, 'pdat');
  if (!pdat || pdat.bytes.end - pdat.bytes.start < 84) fail('bad-record', 'the panorama node has no panorama record');
  const p = pdat.bytes, o = p.start;
  const type = p.fourcc(o + 76), flags = p.u32(o + 72);
  if (type === 'cube') fail('not-vr', 'cubic panoramas are not supported by this viewer');
  const rotated = type === 'vcyl' || (type === '\0\0\0\0' && (flags & 1) === 0);
  const image = referenced(movie, node, 'imgt', p.u32(o + 4));
  if (!image) fail('bad-record', 'the panorama names no image track');
  const hotTrack = referenced(movie, node, 'hott', p.u32(o + 8));
  const previewRef = referenceEntries(childOf(root, 'tref')).find((e) => e.type === 'imgt' && e.resolution === 0x8000);
  const previewTrack = previewRef && referenced(movie, node, 'imgt', previewRef.index);
  const width = p.u32(o + 48), height = p.u32(o + 52);
  return {
    kind: 'panorama',
    layout: 'VR 2.0',
    rotated,
    tiles: tileSet(image, width, height, p.u16(o + 56), p.u16(o + 58)),
    hotSpots: hotTrack ? tileSet(hotTrack, p.u32(o + 60) || width, p.u32(o + 64) || height, p.u16(o + 68), p.u16(o + 70)) : null,
    preview: previewTrack?.samples[0] ? { sample: previewTrack.samples[0], description: previewTrack.descriptions[0] } : null,
    pan: { min: p.f32(o + 12), max: p.f32(o + 16), initial: p.f32(o + 36) },
    tilt: { min: p.f32(o + 20), max: p.f32(o + 24), initial: p.f32(o + 40) },
    fov: { min: p.f32(o + 28), max: p.f32(o + 32), initial: p.f32(o + 44) },
  };
}

async function panoramaV1(movie, track, read) {
  const d = track.descriptions[0];
  if (!d || d.end - d.start < 152) fail('bad-record', 'the VR 1.0 panorama description is missing or short');
  const o = d.start;
  const sample = await firstSample(track, read, 'panorama');
  const s = new Bytes(sample);
  if (sample.length < 64 || s.fourcc(4) !== 'pHdr') fail('bad-record', 'the VR 1.0 panorama sample has no header');
  const width = d.u32(o + 116), height = d.u32(o + 120);
  const scene = trackById(movie, d.u32(o + 20));
  if (!scene) fail('bad-record', 'the VR 1.0 panorama names no scene track');
  const hot = trackById(movie, d.u32(o + 52));
  const zoom = (v, fallback) => (v > 0 ? v : fallback);
  return {
    kind: 'panorama',
    layout: 'VR 1.0',
    rotated: true,
    tiles: tileSet(scene, width, height, d.u16(o + 130), d.u16(o + 132)),
    hotSpots: hot ? tileSet(hot, d.u32(o + 136) || width, d.u32(o + 140) || height, d.u16(o + 146) || d.u16(o + 130), d.u16(o + 148) || d.u16(o + 132)) : null,
    preview: previewPicture(s),
    pan: { min: d.fixed16(o + 92), max: d.fixed16(o + 96), initial: s.fixed16(12) },
    tilt: { min: d.fixed16(o + 104), max: d.fixed16(o + 100), initial: s.fixed16(16) },
    fov: { min: zoom(d.fixed16(o + 108), 5), max: zoom(d.fixed16(o + 112), 180), initial: zoom(s.fixed16(20), 0) },
  };
}

// The compressed image inside the 'cprl' picture atom of a VR 1.0 panorama sample.
function previewPicture(s) {
  for (const a of children(s, 0, s.end)) {
    if (a.type !== 'cprl') continue;
    const pic = s.sub(a.dataStart, a.size - 8);
    for (let at = pic.start + 10; at + 2 <= pic.end; at += at & 1) {
      const op = pic.u16(at);
      if (op === 0x00ff) break;
      if (op === 0x8200) {
        const length = pic.u32(at + 2);
        const body = at + 74 + pic.u32(at + 44) + pic.u32(at + 70);
        const description = pic.sub(body, pic.u32(body));
        const dataAt = body + pic.u32(body);
        const size = description.u32(body + 44) || at + 6 + length - dataAt;
        return { bytes: pic.slice(dataAt, size), description };
      }
      at += 2 + opcodeDataLength(pic, at + 2, op);
    }
  }
  return null;
}

function opcodeDataLength(pic, at, op) {
  if (op === 0x0011 || op === 0x00a0) return 2;
  if (op === 0x0c00) return 24;
  if (op === 0x0001) return pic.u16(at);
  if (op === 0x00a1) return 4 + pic.u16(at + 2);
  if (op >= 0x0100 && op <= 0x7fff) return (op >> 8) * 2;
  if (op >= 0x8100) return 4 + pic.u32(at);
  if (op === 0x0000 || op === 0x001e || (op >= 0x8000 && op <= 0x80ff)) return 0;
  fail('bad-record', `the preview picture holds an unsupported opcode ${op.toString(16)}`);
}

async function objectV2(movie, node, read) {
  const root = parseContainer(await firstSample(node, read, 'object node'));
  const obji = childOf(root, 'obji');
  if (!obji || obji.bytes.end - obji.bytes.start < 88) fail('bad-record', 'the object node has no object record');
  const b = obji.bytes, o = b.start;
  const viaEntry = (type, atomType) => {
    if (node.references[type]?.length === 1) return referenced(movie, node, type, 1);
    const e = referenceEntries(childOf(root, atomType))[0];
    return e ? referenced(movie, node, type, e.index) : null;
  };
  const image = viaEntry('imgt', 'imtr');
  if (!image) fail('bad-record', 'the object names no image track');
  return objectScene({
    layout: 'VR 2.0',
    track: image,
    hotTrack: viaEntry('hott', 'hstr'),
    viewStates: b.u16(o + 6) || 1,
    defaultViewState: b.u16(o + 8) || 1,
    mouseDownViewState: b.u16(o + 10) || 1,
    viewDuration: b.u32(o + 12),
    columns: b.u32(o + 16),
    rows: b.u32(o + 20),
    mouseScale: b.f32(o + 24),
    pan: { min: b.f32(o + 28), max: b.f32(o + 32), initial: b.f32(o + 36) },
    tilt: { min: b.f32(o + 40), max: b.f32(o + 44), initial: b.f32(o + 48) },
    frameRate: b.f32(o + 76),
    animation: b.u32(o + 80),
    control: b.u32(o + 84),
  });
}

function objectV1(movie) {
  const track = movie.tracks.find((t) => t.mediaType === 'vide' && t.enabled);
  if (!track) fail('not-vr', 'the VR 1.0 object movie has no enabled video track');
  const items = movie.userData.NAVG ?? [];
  const item = items[track.id - 1] ?? items[0];
  if (!item || item.length < 44) fail('bad-record', 'the VR 1.0 object movie has no navigation record');
  const b = new Bytes(item);
  return objectScene({
    layout: 'VR 1.0',
    track,
    hotTrack: null,
    viewStates: 1,
    defaultViewState: 1,
    mouseDownViewState: 1,
    viewDuration: Math.max(1, b.s16(8)) * b.s16(10),
    columns: b.s16(2),
    rows: b.s16(4),
    mouseScale: 180,
    pan: { min: b.fixed16(20), max: b.fixed16(24), initial: b.fixed16(36) },
    tilt: { min: b.fixed16(32), max: b.fixed16(28), initial: b.fixed16(40) },
    frameRate: 1,
    animation: b.s16(8) > 1 ? 1 : 0,
    control: 1,
  });
}

function objectScene(o) {
  if (o.columns < 1 || o.rows < 1 || o.viewDuration < 1) fail('bad-record', 'the object record gives an empty grid of views');
  return { kind: 'object', ...o };
}
