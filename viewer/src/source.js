// Reading a movie file over HTTP as it arrives: one streaming fetch from the
// front, and range requests for a movie resource found past the data. Callers
// await byte ranges; each resolves as soon as its bytes are in.
import { Bytes, ViewerError, fail } from './bytes.js';
import { readAtomHeader, printable } from './atoms.js';

const TOP_LEVEL = /^[\x20-\x7e]{4}$/;

export class MovieSource {
  constructor(url, { onProgress = () => {}, onTime = () => {}, fetchOptions = {} } = {}) {
    this.url = url;
    this.onProgress = onProgress;
    this.onTime = onTime; // named steps of reading, for the viewer's timings
    this.fetchOptions = fetchOptions;
    this.total = 0;
    this.buffer = new Uint8Array(0);
    this.front = 0; // bytes known from offset 0 on
    this.extra = []; // [start, end) ranges filled by range requests
    this.waiters = [];
    this.ended = false;
    this.failure = null;
    this.controller = new AbortController();
    this.notLaidOut = false; // the movie resource is not at the front
  }

  // Starts the streaming fetch; resolves with the bytes of the 'moov' atom.
  async open() {
    let response;
    try {
      response = await fetch(this.url, { ...this.fetchOptions, signal: this.controller.signal });
    } catch (e) {
      fail('network', `the movie could not be fetched (${e.message})`);
    }
    if (!response.ok) fail('network', `the server answered ${response.status} for the movie`);
    this.onTime('response');
    this.total = Number(response.headers.get('content-length')) || 0;
    this.buffer = new Uint8Array(this.total || 1 << 20);
    this.pump(response.body.getReader());
    return this.findMovieResource();
  }

  close() {
    this.controller.abort();
  }

  received() {
    return this.front + this.extra.reduce((n, [s, e]) => n + Math.max(0, e - Math.max(s, this.front)), 0);
  }

  has(start, end) {
    return end <= this.front || this.extra.some(([s, e]) => s <= start && end <= e);
  }

  // Resolves with a view of [offset, offset + size) once those bytes are in.
  read(offset, size) {
    const end = offset + size;
    if (this.has(offset, end)) return Promise.resolve(this.buffer.subarray(offset, end));
    if (this.failure) return Promise.reject(this.failure);
    if (this.total && end > this.total)
      return Promise.reject(new ViewerError('truncated', `the file is truncated: it ends at byte ${this.total}, before the data at ${offset}..${end}`));
    return new Promise((resolve, reject) => this.waiters.push({ offset, end, resolve, reject }));
  }

  async pump(reader) {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        this.store(this.front, value);
        this.front += value.length;
        this.wake();
      }
      this.ended = true;
      if (!this.total) this.total = this.front;
      this.stop(new ViewerError('truncated', `the file is truncated: it ends at byte ${this.front} before all of its data`));
    } catch (e) {
      if (e.name !== 'AbortError') this.stop(new ViewerError('network', `the download failed (${e.message})`));
    }
  }

  store(at, bytes) {
    if (at + bytes.length > this.buffer.length) {
      const grown = new Uint8Array(Math.max(at + bytes.length, this.buffer.length * 2));
      grown.set(this.buffer.subarray(0, this.front));
      this.buffer = grown;
    }
    this.buffer.set(bytes, at);
  }

  wake() {
    this.onProgress(this.received(), this.total);
    const ready = this.waiters.filter((w) => this.has(w.offset, w.end));
    this.waiters = this.waiters.filter((w) => !ready.includes(w));
    ready.sort((a, b) => a.offset - b.offset); // in file order: what came first is handed out first
    for (const w of ready) w.resolve(this.buffer.subarray(w.offset, w.end));
  }

  stop(error) {
    this.failure ??= error;
    for (const w of this.waiters) w.reject(this.failure);
    this.waiters = [];
  }

  // Waits until at least n more bytes past `at` are known or the file ends.
  async headerAt(at) {
    const want = this.total ? Math.min(at + 16, this.total) : at + 16;
    try {
      await this.read(at, want - at);
    } catch (e) {
      if (!this.ended || e.code !== 'truncated') throw e;
    }
    const limit = this.total || this.front;
    return readAtomHeader(new Bytes(this.buffer, 0, Math.min(limit, this.buffer.length)), at, limit);
  }

  // Walks the top-level atoms; the 'moov' is read from the stream when it comes
  // first, else from the tail by a range request.
  async findMovieResource() {
    for (let at = 0; ; ) {
      const atom = await this.headerAt(at);
      if (!atom) fail('not-movie', at === 0 ? 'this is not a movie file (it is empty)' : 'the file holds no movie resource');
      if (!TOP_LEVEL.test(atom.type)) fail('not-movie', `this is not a movie file (it starts with bytes that are no atom)`);
      if (this.total && atom.end > this.total) {
        if (atom.type === 'moov') fail('truncated', `the file is truncated: its movie resource needs ${atom.size} bytes but only ${this.total - at} are there`);
        if (atom.type !== 'mdat') fail('truncated', `the file is truncated inside atom '${printable(atom.type)}'`);
      }
      if (atom.type === 'moov') return this.read(atom.start, atom.size);
      if (atom.type === 'mdat') this.notLaidOut = true; // media data before the movie resource
      if (atom.end > this.front && this.total && atom.end < this.total && !this.has(atom.end, atom.end + 16))
        await this.fetchRange(atom.end, this.total);
      at = atom.end;
      if (this.total && at >= this.total) fail('not-movie', 'the file holds no movie resource');
    }
  }

  // Fetches [start, end) by a range request; when the server ignores ranges,
  // the streaming fetch brings those bytes anyway.
  async fetchRange(start, end) {
    let response;
    try {
      response = await fetch(this.url, {
        ...this.fetchOptions,
        headers: { Range: `bytes=${start}-${end - 1}` },
        signal: this.controller.signal,
      });
    } catch (e) {
      fail('network', `a range request failed (${e.message})`);
    }
    if (response.status !== 206) {
      response.body?.cancel();
      return;
    }
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (start + bytes.length > this.buffer.length) fail('network', 'a range answer runs past the file');
    this.buffer.set(bytes, start);
    this.extra.push([start, start + bytes.length]);
    this.wake();
  }
}
