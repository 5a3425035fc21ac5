// The movie resource: tracks, their sample descriptions, sample tables and
// references, and the movie's user data. Sample positions are absolute file
// offsets.
import { Bytes, fail } from './bytes.js';
import { children, find } from './movie_atoms.js';

/**
 * The movie resource.
 * @param {Uint8Array} moov the whole 'moov' atom (or its inflated form)
 * @returns {Promise<import('./types.js').Movie>}
 */
export async function parseMovie(moov) {
  let b = new Bytes(moov);
  let top = children(b, 8, moov.length);
  const cmov = find(top, 'cmov');
  if (cmov) {
    b = new Bytes(await inflate(b, cmov));
    top = children(b, 8, b.end);
  }
  const mvhd = find(top, 'mvhd');
  if (!mvhd) fail('not-movie', 'the movie resource has no movie header');
  const movie = {
    timeScale: b.u32(mvhd.dataStart + (b.u8at(mvhd.dataStart) === 1 ? 20 : 12)),
    tracks: top.filter((a) => a.type === 'trak').map((t) => parseTrack(b, t)),
    userData: userData(b, find(top, 'udta')),
  };
  return movie;
}

async function inflate(b, cmov) {
  const parts = children(b, cmov.dataStart, cmov.end);
  const dcom = find(parts, 'dcom'),
    cmvd = find(parts, 'cmvd');
  if (!dcom || !cmvd || b.fourcc(dcom.dataStart) !== 'zlib') fail('not-movie', 'the movie resource is compressed in an unknown way');
  const stream = new Blob([b.slice(cmvd.dataStart + 4, cmvd.size - 12)]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Items of a 'udta': { type: [data, ...] } in file order.
function userData(b, udta) {
  const items = {};
  if (!udta) return items;
  for (const a of children(b, udta.dataStart, udta.end)) (items[a.type] ??= []).push(b.slice(a.dataStart, a.size - 8));
  return items;
}

function parseTrack(b, trak) {
  const parts = children(b, trak.dataStart, trak.end);
  const tkhd = find(parts, 'tkhd');
  const mdia = find(parts, 'mdia');
  if (!tkhd || !mdia) fail('not-movie', 'a track lacks its header or media');
  const v1 = b.u8at(tkhd.dataStart) === 1;
  const track = {
    id: b.u32(tkhd.dataStart + (v1 ? 20 : 12)),
    enabled: (b.u32(tkhd.dataStart) & 1) === 1,
    width: b.fixed16(tkhd.end - 8),
    height: b.fixed16(tkhd.end - 4),
    references: {},
    mediaType: '',
    descriptions: [],
    samples: [],
  };
  const tref = find(parts, 'tref');
  if (tref)
    for (const r of children(b, tref.dataStart, tref.end)) {
      const ids = [];
      for (let at = r.dataStart; at + 4 <= r.end; at += 4) ids.push(b.u32(at));
      track.references[r.type] = ids;
    }
  const edts = find(parts, 'edts');
  const elst = edts && find(children(b, edts.dataStart, edts.end), 'elst');
  if (elst) track.edits = editList(b, elst);
  const media = children(b, mdia.dataStart, mdia.end);
  const hdlr = find(media, 'hdlr');
  if (hdlr) track.mediaType = b.fourcc(hdlr.dataStart + 8);
  const mdhd = find(media, 'mdhd');
  if (mdhd) track.timeScale = b.u32(mdhd.dataStart + (b.u8at(mdhd.dataStart) === 1 ? 20 : 12));
  const minf = find(media, 'minf');
  const stbl = minf && find(children(b, minf.dataStart, minf.end), 'stbl');
  if (stbl) readSampleTable(b, children(b, stbl.dataStart, stbl.end), track);
  return track;
}

// Edits { duration (movie units), mediaTime (media units, -1 = empty), rate }.
function editList(b, elst) {
  const v1 = b.u8at(elst.dataStart) === 1,
    size = v1 ? 20 : 12,
    edits = [];
  for (let i = 0, n = b.u32(elst.dataStart + 4), at = elst.dataStart + 8; i < n && at + size <= elst.end; ++i, at += size)
    edits.push(
      v1
        ? { duration: b.u64(at), mediaTime: b.s32(at + 8) < 0 ? -1 : b.u64(at + 8), rate: b.fixed16(at + 16) }
        : { duration: b.u32(at), mediaTime: b.s32(at + 4), rate: b.fixed16(at + 8) },
    );
  return edits.length ? edits : null;
}

// Fills descriptions (raw entries) and samples { offset, size, time, duration, description }.
function readSampleTable(b, parts, track) {
  const table = (type) => find(parts, type);
  const stsd = table('stsd');
  if (stsd)
    for (let i = 0, at = stsd.dataStart + 8, n = b.u32(stsd.dataStart + 4); i < n; ++i) {
      const size = b.u32(at);
      if (size < 16 || at + size > stsd.end) fail('not-movie', 'a sample description runs past its table');
      track.descriptions.push(b.sub(at, size));
      at += size;
    }
  const stsz = table('stsz'),
    stsc = table('stsc');
  const stco = table('stco') ?? table('co64');
  if (!stsz || !stsc || !stco) return;
  const count = b.u32(stsz.dataStart + 8),
    constant = b.u32(stsz.dataStart + 4);
  const sizeOf = (i) => (constant ? constant : b.u32(stsz.dataStart + 12 + 4 * i));
  const wide = stco.type === 'co64';
  const chunks = b.u32(stco.dataStart + 4);
  const chunkOffset = (c) => (wide ? b.u64(stco.dataStart + 8 + 8 * c) : b.u32(stco.dataStart + 8 + 4 * c));
  const runs = [];
  for (let i = 0, n = b.u32(stsc.dataStart + 4); i < n; ++i) {
    const at = stsc.dataStart + 8 + 12 * i;
    runs.push({ first: b.u32(at) - 1, perChunk: b.u32(at + 4), description: b.u32(at + 8) - 1 });
  }
  const durations = [];
  const stts = table('stts');
  if (stts)
    for (let i = 0, n = b.u32(stts.dataStart + 4); i < n; ++i) {
      const at = stts.dataStart + 8 + 8 * i;
      for (let k = b.u32(at), d = b.u32(at + 4); k > 0 && durations.length < count; --k) durations.push(d);
    }
  let sample = 0,
    time = 0;
  for (let r = 0; r < runs.length && sample < count; ++r) {
    const last = r + 1 < runs.length ? runs[r + 1].first : chunks;
    for (let c = runs[r].first; c < last && sample < count; ++c) {
      let offset = chunkOffset(c);
      for (let k = 0; k < runs[r].perChunk && sample < count; ++k, ++sample) {
        const size = sizeOf(sample),
          duration = durations[sample] ?? 0;
        track.samples.push({ offset, size, time, duration, description: runs[r].description });
        offset += size;
        time += duration;
      }
    }
  }
}
