// Changes to an authored movie that `pxflatten make` has no option for, made in
// place on its movie resource (every changed field keeps its size):
//   disable-panorama-track  the VR 1.0 'STpn' track is disabled ('ctyp' still names the panorama)
//   media-time-scale-30     the enabled picture track's media runs at 30 units a second against
//                           the movie's 600 (sample durations and media duration scaled to match)
import { readFileSync, writeFileSync } from 'node:fs';

const CONTAINERS = new Set(['moov', 'trak', 'mdia', 'minf', 'stbl']);

// [{ type, at, end, children }] of the atoms in [start, end).
function atoms(b, start, end) {
  const out = [];
  for (let at = start; at + 8 <= end;) {
    const size = b.readUInt32BE(at),
      type = b.toString('latin1', at + 4, at + 8);
    if (size < 8 || at + size > end) throw new Error(`bad atom '${type}' at ${at}`);
    out.push({ type, at, end: at + size, children: CONTAINERS.has(type) ? atoms(b, at + 8, at + size) : [] });
    at += size;
  }
  return out;
}

const find = (list, ...path) => path.reduce((nodes, type) => nodes.flatMap((n) => n.children.filter((c) => c.type === type)), list);

export function patchMovie(file, change) {
  const b = readFileSync(file),
    top = atoms(b, 0, b.length).filter((a) => a.type === 'moov');
  if (top.length !== 1) throw new Error(`${file}: expected one movie resource`);
  const moov = { children: top[0].children };
  const tracks = find([moov], 'trak');
  const mediaType = (trak) => b.toString('latin1', find([trak], 'mdia', 'hdlr')[0].at + 16, find([trak], 'mdia', 'hdlr')[0].at + 20);
  const enabled = (trak) => (b[find([trak], 'tkhd')[0].at + 11] & 1) === 1;
  if (change === 'disable-panorama-track') {
    const trak = tracks.find((t) => mediaType(t) === 'STpn');
    b[find([trak], 'tkhd')[0].at + 11] &= ~1;
  } else if (change === 'media-time-scale-30') {
    const trak = tracks.find((t) => mediaType(t) === 'vide' && enabled(t));
    const mdhd = find([trak], 'mdia', 'mdhd')[0].at + 8,
      stts = find([trak], 'mdia', 'minf', 'stbl', 'stts')[0].at + 8;
    if (b[mdhd] !== 0 || b.readUInt32BE(mdhd + 12) !== 600) throw new Error('expected a version-0 media header at 600');
    const scale = (v) => {
      if (v % 20) throw new Error(`a duration of ${v}/600 s has no whole number of 1/30 s`);
      return v / 20;
    };
    b.writeUInt32BE(30, mdhd + 12);
    b.writeUInt32BE(scale(b.readUInt32BE(mdhd + 16)), mdhd + 16);
    for (let i = 0, n = b.readUInt32BE(stts + 4); i < n; ++i) b.writeUInt32BE(scale(b.readUInt32BE(stts + 12 + 8 * i)), stts + 12 + 8 * i);
  } else throw new Error(`unknown change ${change}`);
  writeFileSync(file, b);
}
