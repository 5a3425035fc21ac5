// Test fixture writer: re-encodes the tiles (or views) of one track of a movie
// with another codec through ffmpeg and writes a movie whose track holds them,
// the rest unchanged. It covers codecs the authoring command does not make.
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseMovie } from '../../viewer/src/movie.js';

const CONTAINERS = new Set(['moov', 'trak', 'mdia', 'minf', 'stbl', 'dinf', 'edts']);

function atoms(f, start, end) {
  const out = [];
  const dv = new DataView(f.buffer, f.byteOffset);
  for (let at = start; at + 8 <= end;) {
    const size = dv.getUint32(at),
      type = String.fromCharCode(...f.subarray(at + 4, at + 8));
    const node = { type, at, size };
    if (CONTAINERS.has(type)) node.children = atoms(f, at + 8, at + size);
    else node.data = f.subarray(at + 8, at + size);
    out.push(node);
    at += size;
  }
  return out;
}

function serialize(node) {
  const body = node.children ? Buffer.concat(node.children.map(serialize)) : Buffer.from(node.data);
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length + 8);
  head.write(node.type, 4, 'latin1');
  return Buffer.concat([head, body]);
}

const fullAtom = (entries) => Buffer.concat([Buffer.alloc(4), ...entries]);
const u32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v);
  return b;
};

// Re-encodes track `trackId` of `input` with ffmpeg codec `codec` and writes `output`.
export async function recodeTrack(input, output, trackId, codec) {
  await replaceTrack(input, output, trackId, ['-i', input, '-map', `0:i:${trackId}`, '-c:v', codec, '-g', '1', '-pix_fmt', 'rgb24']);
}

// Writes `output`: `input` (its movie resource at the end) with the samples of track `trackId` replaced by
// 8-bit grey pictures of the given pixels (Uint8Arrays of width x height),
// encoded by ffmpeg codec `codec` ('png', 'rawvideo').
export async function replaceWithGrey(input, output, trackId, pictures, width, height, codec) {
  const dir = mkdtempSync(join(tmpdir(), 'pxv-grey-'));
  try {
    const raw = join(dir, 'grey.raw');
    writeFileSync(raw, Buffer.concat(pictures));
    await replaceTrack(input, output, trackId, [
      '-f',
      'rawvideo',
      '-pix_fmt',
      'gray',
      '-s',
      `${width}x${height}`,
      '-i',
      raw,
      '-c:v',
      codec,
      '-pix_fmt',
      'gray',
    ]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Encodes with ffmpeg (its input and codec arguments) and puts the encoded
// samples into track `trackId` of `input`, written to `output`.
async function replaceTrack(input, output, trackId, ffmpegArgs) {
  const dir = mkdtempSync(join(tmpdir(), 'pxv-recode-'));
  try {
    const encoded = join(dir, 'tiles.mov');
    execFileSync('ffmpeg', ['-v', 'error', '-y', ...ffmpegArgs, encoded]);
    const enc = new Uint8Array(readFileSync(encoded));
    const src = new Uint8Array(readFileSync(input));
    const top = (f) => atoms(f, 0, f.length);
    const encMoov = top(enc).find((a) => a.type === 'moov');
    const encTrack = (await parseMovie(enc.subarray(encMoov.at, encMoov.at + encMoov.size))).tracks[0];
    const srcTop = top(src);
    const moov = srcTop.find((a) => a.type === 'moov');
    const head = src.subarray(0, moov.at); // everything before the movie resource stays where it is
    const samples = encTrack.samples.map((s) => enc.subarray(s.offset, s.offset + s.size));
    const offsets = [];
    for (let i = 0, at = head.length + 8; i < samples.length; at += samples[i++].length) offsets.push(at);
    const d0 = encTrack.descriptions[0];
    const desc = Buffer.from(d0.slice(d0.start, d0.end - d0.start));
    desc.writeUInt16BE(1, 14);
    for (const trak of moov.children.filter((a) => a.type === 'trak')) {
      const tkhd = trak.children.find((a) => a.type === 'tkhd');
      if (Buffer.from(tkhd.data).readUInt32BE(12) !== trackId) continue;
      const stbl = trak.children
        .find((a) => a.type === 'mdia')
        .children.find((a) => a.type === 'minf')
        .children.find((a) => a.type === 'stbl');
      for (const a of stbl.children) {
        if (a.type === 'stsd') a.data = fullAtom([u32(1), desc]);
        if (a.type === 'stsz') a.data = fullAtom([u32(0), u32(samples.length), ...samples.map((s) => u32(s.length))]);
        if (a.type === 'stco') a.data = fullAtom([u32(offsets.length), ...offsets.map(u32)]);
        if (a.type === 'stsc') a.data = fullAtom([u32(1), u32(1), u32(1), u32(1)]);
      }
    }
    const mdat = Buffer.concat([u32(8 + samples.reduce((n, s) => n + s.length, 0)), Buffer.from('mdat'), ...samples]);
    writeFileSync(output, Buffer.concat([head, mdat, serialize(moov), Buffer.from(src.subarray(moov.at + moov.size))]));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Writes `output`: `input` with the media time scale of track `trackId` set to
// `scale`, its sample durations and media duration converted (each must come
// out whole). The edit list (movie units, media time 0) and everything else stay.
export function rescaleMedia(input, output, trackId, scale) {
  const f = new Uint8Array(readFileSync(input));
  const dv = new DataView(f.buffer, f.byteOffset);
  const moov = atoms(f, 0, f.length).find((a) => a.type === 'moov');
  const leaf = (node, ...path) => path.reduce((n, t) => n?.children?.find((a) => a.type === t), node);
  const trak = moov.children.filter((a) => a.type === 'trak').find((t) => dv.getUint32(leaf(t, 'tkhd').at + 8 + 12) === trackId);
  const mdhd = leaf(trak, 'mdia', 'mdhd').at + 8,
    stts = leaf(trak, 'mdia', 'minf', 'stbl', 'stts').at + 8;
  const old = dv.getUint32(mdhd + 12);
  const convert = (v) => {
    const out = (v * scale) / old;
    if (!Number.isInteger(out)) throw new Error(`media time ${v} of scale ${old} is not whole in scale ${scale}`);
    return out;
  };
  dv.setUint32(mdhd + 12, scale);
  dv.setUint32(mdhd + 16, convert(dv.getUint32(mdhd + 16)));
  for (let i = 0, n = dv.getUint32(stts + 4); i < n; ++i) dv.setUint32(stts + 12 + 8 * i, convert(dv.getUint32(stts + 12 + 8 * i)));
  writeFileSync(output, f);
}
