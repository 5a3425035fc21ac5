// What kind of VR movie a parsed movie is, and its records: the panorama or
// object parameters, the tracks that hold tiles, views, hot spots and preview.
import { Bytes, fail } from './bytes.js';
import { children } from './movie_atoms.js';
import { parseContainer, childOf, referenceEntries } from './container.js';
import { RECORDS, readRecord } from './records.js';
import { samplesInMovieSpan } from './timeline.js';

/**
 * The scene a parsed movie shows: its only node, or with `node` (a tour's
 * node: its type and its span of movie time) that node's.
 * @param {import('./types.js').Movie} movie
 * @param {(offset: number, size: number) => Promise<Uint8Array>} read sample bytes, awaited as they arrive
 * @param {{ type: string, start: number, duration: number }} [node]
 * @returns {Promise<import('./types.js').Scene>}
 */
export async function describeVR(movie, read, node) {
  const byType = (t) => movie.tracks.filter((k) => k.mediaType === t);
  const world = byType('pnvx').find((t) => t.enabled);
  const ctyp = movie.userData.ctyp?.[0];
  const controller = ctyp && ctyp.length >= 4 ? String.fromCharCode(...ctyp.subarray(0, 4)) : '';
  if (world) {
    const pano = byType('pano')[0],
      obje = byType('obje')[0];
    if (node) {
      const track = node.type === 'obje' ? obje : pano;
      if (!track) fail('bad-record', `the tour has a node of type '${node.type}' but no track of its kind`);
      return node.type === 'obje' ? objectV2(movie, track, read, node) : panoramaV2(movie, track, read, node);
    }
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

// A track's samples that play during a node's span of movie time (all of them without a span).
function samplesOf(movie, track, span) {
  if (!track) return [];
  if (!span) return track.samples;
  return samplesInMovieSpan(track, span.start, span.duration, movie.timeScale || 600).map((f) => f.sample);
}

async function firstSample(movie, track, read, what, span) {
  const s = samplesOf(movie, track, span)[0];
  if (!s) fail('bad-record', `the ${what} track has no sample${span ? ' for this node' : ''}`);
  return read(s.offset, s.size);
}

// Tiles of a panorama image (or hot-spot image) laid out C x R in stored orientation.
function tileSet(track, width, height, across, down, samples = track?.samples) {
  if (!track) return null;
  if (!across || !down) fail('bad-record', 'the panorama record gives no tile layout');
  const count = across * down;
  if (samples.length < count) fail('bad-record', `the panorama needs ${count} tiles but its track holds ${samples.length}`);
  return { track, width, height, across, down, samples: samples.slice(0, count) };
}

/** @returns {Promise<import('./types.js').PanoramaScene>} */
async function panoramaV2(movie, node, read, span) {
  const root = parseContainer(await firstSample(movie, node, read, 'panorama node', span));
  const pdat = childOf(root, 'pdat');
  if (!pdat || pdat.bytes.end - pdat.bytes.start < RECORDS.pdat.size) fail('bad-record', 'the panorama node has no panorama record');
  const p = readRecord(pdat.bytes, pdat.bytes.start, 'pdat');
  if (p.panoramaType === 'cube') fail('not-vr', 'cubic panoramas are not supported by this viewer');
  const rotated = p.panoramaType === 'vcyl' || (p.panoramaType === '\0\0\0\0' && (p.flags & 1) === 0);
  const image = referenced(movie, node, 'imgt', p.imageTrackIndex);
  if (!image) fail('bad-record', 'the panorama names no image track');
  const hotTrack = referenced(movie, node, 'hott', p.hotSpotTrackIndex);
  const previewRef = referenceEntries(childOf(root, 'tref')).find((e) => e.type === 'imgt' && e.resolution === 0x8000);
  const previewTrack = previewRef && referenced(movie, node, 'imgt', previewRef.index);
  const preview = samplesOf(movie, previewTrack, span)[0];
  const width = p.imageWidth,
    height = p.imageHeight;
  return {
    kind: 'panorama',
    layout: 'VR 2.0',
    rotated,
    tiles: tileSet(image, width, height, p.tilesAcross, p.tilesDown, samplesOf(movie, image, span)),
    hotSpots: hotTrack
      ? tileSet(
          hotTrack,
          p.hotSpotImageWidth || width,
          p.hotSpotImageHeight || height,
          p.hotSpotTilesAcross,
          p.hotSpotTilesDown,
          samplesOf(movie, hotTrack, span),
        )
      : null,
    preview: preview ? { sample: preview, description: previewTrack.descriptions[preview.description] ?? previewTrack.descriptions[0] } : null,
    pan: { min: p.minimumPan, max: p.maximumPan, initial: p.defaultPan },
    tilt: { min: p.minimumTilt, max: p.maximumTilt, initial: p.defaultTilt },
    fov: { min: p.minimumFieldOfView, max: p.maximumFieldOfView, initial: p.defaultFieldOfView },
  };
}

/** @returns {Promise<import('./types.js').PanoramaScene>} */
async function panoramaV1(movie, track, read) {
  const d = track.descriptions[0];
  if (!d || d.end - d.start < RECORDS.STpn.size) fail('bad-record', 'the VR 1.0 panorama description is missing or short');
  const p = readRecord(d, d.start, 'STpn');
  const sample = await firstSample(movie, track, read, 'panorama');
  const s = new Bytes(sample);
  if (sample.length < RECORDS.pHdr.size || s.fourcc(4) !== 'pHdr') fail('bad-record', 'the VR 1.0 panorama sample has no header');
  const h = readRecord(s, 0, 'pHdr');
  const width = p.sceneWidth,
    height = p.sceneHeight;
  const scene = trackById(movie, p.sceneTrackId);
  if (!scene) fail('bad-record', 'the VR 1.0 panorama names no scene track');
  const hot = trackById(movie, p.hotSpotTrackId);
  const zoom = (v, fallback) => (v > 0 ? v : fallback);
  return {
    kind: 'panorama',
    layout: 'VR 1.0',
    rotated: true,
    tiles: tileSet(scene, width, height, p.sceneTilesAcross, p.sceneTilesDown),
    hotSpots: hot
      ? tileSet(hot, p.hotSpotWidth || width, p.hotSpotHeight || height, p.hotSpotTilesAcross || p.sceneTilesAcross, p.hotSpotTilesDown || p.sceneTilesDown)
      : null,
    preview: previewPicture(s),
    pan: { min: p.panStart, max: p.panEnd, initial: h.defaultPan },
    tilt: { min: p.tiltBottom, max: p.tiltTop, initial: h.defaultTilt },
    fov: { min: zoom(p.minimumFieldOfView, 5), max: zoom(p.maximumFieldOfView, 180), initial: zoom(h.defaultFieldOfView, 0) },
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

async function objectV2(movie, node, read, span) {
  const root = parseContainer(await firstSample(movie, node, read, 'object node', span));
  const obji = childOf(root, 'obji');
  if (!obji || obji.bytes.end - obji.bytes.start < RECORDS.obji.size) fail('bad-record', 'the object node has no object record');
  const b = readRecord(obji.bytes, obji.bytes.start, 'obji');
  const viaEntry = (type, atomType) => {
    if (node.references[type]?.length === 1) return referenced(movie, node, type, 1);
    const e = referenceEntries(childOf(root, atomType))[0];
    return e ? referenced(movie, node, type, e.index) : null;
  };
  const image = viaEntry('imgt', 'imtr');
  if (!image) fail('bad-record', 'the object names no image track');
  return objectScene(movie, {
    layout: 'VR 2.0',
    track: image,
    hotTrack: viaEntry('hott', 'hstr'),
    viewStates: b.viewStateCount || 1,
    defaultViewState: b.defaultViewState || 1,
    mouseDownViewState: b.mouseDownViewState || 1,
    viewDuration: b.viewDuration,
    columns: b.columns,
    rows: b.rows,
    mouseScale: b.mouseMotionScale,
    pan: { min: b.minimumPan, max: b.maximumPan, initial: b.defaultPan },
    tilt: { min: b.minimumTilt, max: b.maximumTilt, initial: b.defaultTilt },
    frameRate: b.frameRate,
    animation: b.animationSettings,
    control: b.controlSettings,
    origin: span?.start ?? 0,
    views: span ? samplesInMovieSpan(image, span.start, span.duration, movie.timeScale || 600).map((f) => f.index) : null,
  });
}

function objectV1(movie) {
  const track = movie.tracks.find((t) => t.mediaType === 'vide' && t.enabled);
  if (!track) fail('not-vr', 'the VR 1.0 object movie has no enabled video track');
  const items = movie.userData.NAVG ?? [];
  const item = items[track.id - 1] ?? items[0];
  if (!item || item.length < 44) fail('bad-record', 'the VR 1.0 object movie has no navigation record');
  const b = readRecord(new Bytes(item), 0, 'NAVG');
  return objectScene(movie, {
    layout: 'VR 1.0',
    track,
    hotTrack: null,
    viewStates: 1,
    defaultViewState: 1,
    mouseDownViewState: 1,
    viewDuration: Math.max(1, b.framesPerView) * b.frameDuration,
    columns: b.columns,
    rows: b.rows,
    mouseScale: 180,
    pan: { min: b.minimumPan, max: b.maximumPan, initial: b.defaultPan },
    tilt: { min: b.minimumTilt, max: b.maximumTilt, initial: b.defaultTilt },
    frameRate: 1,
    animation: b.framesPerView > 1 ? 1 : 0,
    control: 1,
  });
}

// The view duration is in movie units; each track's frames of a view are
// found through its edit list (framesOf(track, movieStart)), view times
// counted from the node's start (`origin`, 0 for a movie of one node).
/** @returns {import('./types.js').ObjectScene} */
function objectScene(movie, o) {
  if (o.columns < 1 || o.rows < 1 || o.viewDuration < 1) fail('bad-record', 'the object record gives an empty grid of views');
  const movieScale = movie.timeScale || 600;
  const origin = o.origin ?? 0;
  return { kind: 'object', movieScale, framesOf: (track, start) => samplesInMovieSpan(track, origin + start, o.viewDuration, movieScale), ...o };
}
