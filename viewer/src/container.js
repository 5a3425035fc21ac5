// Atom containers: the VR world and node samples. A 12-byte header, then one
// root atom 'sean'; each atom has a 20-byte header (size, type, ID, child count).
import { Bytes, fail } from './bytes.js';
import { RECORDS, readRecord } from './records.js';

// Returns the root atom { type, id, start, end, dataStart, children } or fails.
export function parseContainer(u8) {
  const b = new Bytes(u8);
  let at = 12;
  if (u8.length >= 8 && b.fourcc(4) === 'sean') at = 0; // data starting with the root itself
  if (u8.length < at + 20) fail('bad-record', 'a VR record container is too short');
  return readAtom(b, at, u8.length);
}

function readAtom(b, at, limit) {
  const size = b.u32(at);
  if (size < 20 || at + size > limit) fail('bad-record', 'a VR record container is damaged');
  const atom = { type: b.fourcc(at + 4), id: b.u32(at + 8), start: at, end: at + size, dataStart: at + 20, children: [] };
  const count = b.u16(at + 14);
  for (let i = 0, child = at + 20; i < count; ++i) {
    const c = readAtom(b, child, atom.end);
    atom.children.push(c);
    child = c.end;
  }
  atom.bytes = b.sub(atom.dataStart, size - 20);
  return atom;
}

export const childOf = (atom, type) => atom.children.find((c) => c.type === type);

// VR track-reference entries (10 bytes each): { type, resolution, index }.
export function referenceEntries(atom) {
  const out = [];
  if (!atom) return out;
  const b = atom.bytes;
  const size = RECORDS.trackReferenceEntry.size;
  for (let at = b.start; at + size <= b.end; at += size) {
    const e = readRecord(b, at, 'trackReferenceEntry');
    out.push({ type: e.referenceType, resolution: e.resolution, index: e.referenceIndex });
  }
  return out;
}
