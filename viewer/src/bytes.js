// Big-endian field readers over a byte array, and the error type that carries
// a reason the viewer shows to the user.

export class ViewerError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code; // 'truncated', 'not-movie', 'not-vr', 'codec', 'network', 'bad-record', 'webgl'
  }
}

export const fail = (code, message) => {
  throw new ViewerError(code, message);
};

// The one-line readers are a table: kept as written.
// prettier-ignore
export class Bytes {
  constructor(u8, start = 0, end = u8.length) {
    this.u8 = u8;
    this.view = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
    this.start = start;
    this.end = end;
  }
  need(at, n) {
    if (at < this.start || at + n > this.end) fail('bad-record', `a record ends early (at byte ${at})`);
  }
  u8at(at) { this.need(at, 1); return this.u8[at]; }
  u16(at) { this.need(at, 2); return this.view.getUint16(at); }
  s16(at) { this.need(at, 2); return this.view.getInt16(at); }
  u32(at) { this.need(at, 4); return this.view.getUint32(at); }
  s32(at) { this.need(at, 4); return this.view.getInt32(at); }
  u64(at) { this.need(at, 8); return this.view.getUint32(at) * 2 ** 32 + this.view.getUint32(at + 4); }
  f32(at) { this.need(at, 4); return this.view.getFloat32(at); }
  fixed16(at) { return this.s32(at) / 65536; }
  fourcc(at) { this.need(at, 4); return String.fromCharCode(...this.u8.subarray(at, at + 4)); }
  slice(at, n) { this.need(at, n); return this.u8.subarray(at, at + n); }
  sub(at, n) { this.need(at, n); return new Bytes(this.u8, at, at + n); }
}
