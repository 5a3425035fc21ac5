// Walking the atoms of a movie file (size, type, data) in a byte range: the top level
// of the file as bytes arrive, and the children of a container atom.
import { fail } from './bytes.js';

// One atom header at `at` in a DataView-backed Bytes, or null when fewer than
// 16 bytes (the longest header) are known. `limit` is the end of the parent.
export function readAtomHeader(bytes, at, limit) {
  if (limit - at < 8) return null;
  let size = bytes.u32(at);
  const type = bytes.fourcc(at + 4);
  let header = 8;
  if (size === 1) {
    if (limit - at < 16) return null;
    size = bytes.u64(at + 8);
    header = 16;
  } else if (size === 0) {
    size = limit - at; // runs to the end of its parent (top level only)
  }
  if (size < header) fail('not-movie', `atom '${printable(type)}' at byte ${at} has an impossible size`);
  return { type, start: at, size, header, dataStart: at + header, end: at + size };
}

// Children of an atom (or of any range) as a list; a child that runs past its
// parent is damage.
export function children(bytes, start, end) {
  const list = [];
  for (let at = start; end - at >= 8;) {
    const a = readAtomHeader(bytes, at, end);
    if (bytes.u32(at) === 0 && a.type === '\0\0\0\0') break; // user-data terminator
    if (a.end > end) fail('not-movie', `atom '${printable(a.type)}' runs past its parent`);
    list.push(a);
    at = a.end;
  }
  return list;
}

export const find = (list, type) => list.find((a) => a.type === type);

export function printable(type) {
  return [...type].map((c) => (c >= ' ' && c <= '~' ? c : '?')).join('');
}
