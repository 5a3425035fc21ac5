// Reading a movie file over HTTP with memory bounded by what the viewer asks
// for, not by the file. One streaming fetch reads from the front; only the
// bytes that a pending read wants are kept, plus a short window of the most
// recent ones (the movie resource and the records are asked for just after
// they pass). The stream stops once the viewer has said what it needs
// (settle()) and nothing pending lies ahead. Later reads (an object turned to
// views not yet fetched, or bytes the stream has passed) go by range requests
// where the server answers them, else by a new stream that discards what
// comes before them. A server that sends nothing for a while is reported
// (onStall) and can be retried.
import { Bytes, ViewerError, fail } from './bytes.js';
import { readAtomHeader, printable } from './movie_atoms.js';

const TOP_LEVEL = /^[\x20-\x7e]{4}$/;
const RECENT_BYTES = 8 << 20; // the window of recent stream bytes kept for late reads
const STREAM_AHEAD = 4 << 20; // a read this close ahead of the stream waits for it (default)
const RANGE_GAP = 64 << 10; // reads closer than this share one range request
const RANGE_MAX = 8 << 20; // largest range request
const TAIL_BYTES = 4 << 20; // what follows the media data is read in one range request when it is no larger

/**
 * @typedef {object} SourceOptions
 * @property {(received: number, needed: number, total: number) => void} [onProgress]
 * @property {(name: string) => void} [onTime]
 * @property {(stalled: boolean) => void} [onStall]
 * @property {RequestInit} [fetchOptions]
 * @property {number} [stallSeconds]
 * @property {number} [streamAhead]
 * @property {Promise<Response>} [response] the answer to a request for the whole movie made earlier (by the page, while the viewer's code loads)
 */

export class MovieSource {
  /**
   * @param {string | URL} url
   * @param {SourceOptions} [options]
   */
  constructor(
    url,
    { onProgress = () => {}, onTime = () => {}, onStall = () => {}, fetchOptions = {}, stallSeconds = 8, streamAhead = STREAM_AHEAD, response = null } = {},
  ) {
    this.streamAhead = streamAhead;
    this.early = response; // taken by the first stream instead of a request of its own
    this.url = url;
    this.onProgress = onProgress; // (received, needed, total)
    this.onTime = onTime; // named steps of reading, for the viewer's timings
    this.onStall = onStall; // (stalled: boolean)
    this.fetchOptions = fetchOptions;
    this.stallMs = stallSeconds * 1000;
    this.total = 0;
    this.received = 0; // bytes that have arrived, all requests together
    this.needed = 0; // bytes of every read asked for so far
    this.recent = []; // [{ start, bytes }] the latest stream chunks, in order
    this.waiters = [];
    this.rangesOk = null; // whether the server answers range requests (null: not known yet)
    this.stream = null; // { controller, front } of the streaming fetch, while it runs
    this.settled = false;
    this.failure = null;
    this.controller = new AbortController(); // aborts everything on close()
    this.notLaidOut = false; // the movie resource is not at the front
    this.tail = null; // { start, bytes }: the file past its media data, read in one request
    this.stalled = false;
    this.lastByte = performance.now();
    this.watchdog = setInterval(() => this.checkStall(), 500);
  }

  // Starts the streaming fetch; resolves with the bytes of the 'moov' atom.
  async open() {
    this.opening = true;
    await this.startStream(0, true).finally(() => (this.opening = false));
    return this.findMovieResource();
  }

  close() {
    clearInterval(this.watchdog);
    this.controller.abort();
    this.stream?.controller.abort();
  }

  // The viewer has asked for everything it needs for now: the stream may stop
  // when no pending read lies ahead of it.
  settle() {
    this.settled = true;
    this.maybeStopStream();
  }

  async startStream(from, first = false) {
    const controller = new AbortController();
    const abort = () => controller.abort();
    this.controller.signal.addEventListener('abort', abort);
    const stream = { controller, front: from };
    this.stream = stream;
    this.recent = []; // the window holds one stream's bytes, in order
    let response;
    try {
      const headers = from > 0 ? { ...this.fetchOptions.headers, Range: `bytes=${from}-` } : this.fetchOptions.headers;
      const early = first && this.early;
      this.early = null;
      response = early ? await early : await fetch(this.url, { ...this.fetchOptions, headers, signal: controller.signal });
    } catch (e) {
      if (this.stream === stream) this.stream = null;
      if (e.name === 'AbortError') return;
      this.stop(new ViewerError('network', `the movie could not be fetched (${e.message})`));
      if (first) throw this.failure;
      return;
    }
    if (!response.ok) {
      this.stop(new ViewerError('network', `the server answered ${response.status} for the movie`));
      if (first) throw this.failure;
      return;
    }
    if (first) {
      this.onTime('response');
      this.total = Number(response.headers.get('content-length')) || 0;
      if (response.headers.get('accept-ranges') === 'bytes') this.rangesOk = true;
      const type = response.headers.get('content-type') ?? '';
      if (/^text\/html|^application\/xhtml/i.test(type))
        fail('not-movie', 'this is not a movie file: the server sent a web page in its place (the address may be wrong)');
    }
    if (response.status === 200 && from > 0) stream.front = 0; // the server sent the whole file instead
    if (response.status === 206) this.rangesOk = true;
    this.pump(stream, response.body.getReader());
  }

  async pump(stream, reader) {
    // An answer made before this source (not under its controller) stops on abort too.
    stream.controller.signal.addEventListener('abort', () => reader.cancel().catch(() => {}));
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (stream.controller.signal.aborted) return; // stopped here: not the end of the file
        if (done) break;
        this.arrived(stream.front, value, true);
        stream.front += value.length;
        this.maybeStopStream();
        if (this.stream !== stream) return reader.cancel().catch(() => {});
      }
      if (this.stream === stream) this.stream = null;
      if (!this.total) this.total = stream.front;
      this.streamEnded(stream.front);
    } catch (e) {
      if (this.stream === stream) this.stream = null;
      if (e.name !== 'AbortError') this.stop(new ViewerError('network', `the download failed (${e.message})`));
    }
  }

  // The stream reached the end of the file: reads past it cannot be served.
  streamEnded(end) {
    for (const w of this.waiters.filter((w) => w.end > end && !w.ranged))
      this.reject(w, new ViewerError('truncated', `the file is truncated: it ends at byte ${end} before all of its data`));
  }

  // Bytes [at, at + bytes.length) came in: they fill the reads that want them,
  // and the stream's are kept in the recent window.
  arrived(at, bytes, fromStream) {
    this.received += bytes.length;
    this.lastByte = performance.now();
    if (this.stalled) {
      this.stalled = false;
      this.onStall(false);
    }
    if (fromStream) {
      this.recent.push({ start: at, bytes });
      let kept = this.recent.reduce((n, c) => n + c.bytes.length, 0);
      while (kept - this.recent[0].bytes.length >= RECENT_BYTES) kept -= this.recent.shift().bytes.length;
    }
    const end = at + bytes.length,
      done = [];
    for (const w of this.waiters) {
      const from = w.offset + w.filled;
      if (from < at || from >= end) continue;
      const n = Math.min(end, w.end) - from;
      w.buffer ??= new Uint8Array(w.end - w.offset);
      w.buffer.set(bytes.subarray(from - at, from - at + n), w.filled);
      w.filled += n;
      if (w.filled === w.end - w.offset) done.push(w);
    }
    done.sort((a, b) => a.offset - b.offset); // in file order: what came first is handed out first
    for (const w of done) this.resolve(w);
    this.onProgress(this.received, this.needed, this.total);
  }

  // The bytes [offset, end) from the recent window, or null when it does not hold them all.
  fromRecent(offset, end) {
    const first = this.recent[0];
    if (!first || offset < first.start) return null;
    const last = this.recent.at(-1);
    if (end > last.start + last.bytes.length) return null;
    const out = new Uint8Array(end - offset);
    for (const c of this.recent) {
      const s = Math.max(offset, c.start),
        e = Math.min(end, c.start + c.bytes.length);
      if (s < e) {
        if (s === offset && e === end) return c.bytes.subarray(s - c.start, e - c.start);
        out.set(c.bytes.subarray(s - c.start, e - c.start), s - offset);
      }
    }
    return out;
  }

  // Resolves with the bytes [offset, offset + size) once they are in; with
  // `jump`, by a range request at once unless the stream already holds them
  // (the movie resource after the media data, which the stream reaches last).
  read(offset, size, { jump = false } = {}) {
    const end = offset + size;
    this.needed += size;
    const tail = this.tail;
    if (tail && offset >= tail.start && end <= tail.start + tail.bytes.length)
      return Promise.resolve(tail.bytes.subarray(offset - tail.start, end - tail.start));
    const known = this.fromRecent(offset, end);
    if (known) return Promise.resolve(known);
    if (this.failure) return Promise.reject(this.failure);
    if (this.total && end > this.total)
      return Promise.reject(new ViewerError('truncated', `the file is truncated: it ends at byte ${this.total}, before the data at ${offset}..${end}`));
    return new Promise((resolve, reject) => {
      const w = { offset, end, buffer: null, filled: 0, resolve, reject, ranged: false, jump }; // the buffer comes with the first bytes
      // The part the stream has just passed comes from the recent window; the stream brings the rest.
      const last = this.recent.at(-1),
        lastEnd = last ? last.start + last.bytes.length : 0;
      if (last && this.stream?.front === lastEnd && offset >= this.recent[0].start && offset < lastEnd) {
        w.buffer = new Uint8Array(size);
        w.buffer.set(this.fromRecent(offset, lastEnd));
        w.filled = lastEnd - offset;
      }
      this.waiters.push(w);
      this.route(w);
    });
  }

  // Decides how a read is served: by the running stream when it is close
  // ahead, else by a range request, else by a new stream.
  route(w) {
    const s = this.stream,
      from = w.offset + w.filled;
    if (s && from >= s.front && ((!w.jump && from - s.front <= this.streamAhead) || this.rangesOk === false)) return;
    if (this.rangesOk !== false) return this.queueRange(w);
    if (!s) this.startStream(0);
    else if (from < s.front) {
      s.controller.abort();
      this.stream = null;
      this.startStream(0);
    }
  }

  queueRange(w) {
    w.ranged = true;
    (this.rangeQueue ??= []).push(w);
    if (this.rangeQueue.length === 1) queueMicrotask(() => this.sendRanges());
  }

  // Sends the queued reads as few range requests: neighbours share one.
  sendRanges() {
    const queue = (this.rangeQueue ?? []).filter((w) => this.waiters.includes(w)).sort((a, b) => a.offset - b.offset);
    this.rangeQueue = [];
    for (let i = 0; i < queue.length;) {
      let j = i + 1,
        end = queue[i].end;
      while (j < queue.length && queue[j].offset - end <= RANGE_GAP && Math.max(end, queue[j].end) - queue[i].offset <= RANGE_MAX)
        end = Math.max(end, queue[j++].end);
      this.fetchRange(queue[i].offset + queue[i].filled, end, queue.slice(i, j));
      i = j;
    }
  }

  async fetchRange(start, end, group) {
    try {
      const response = await fetch(this.url, {
        ...this.fetchOptions,
        headers: { ...this.fetchOptions.headers, Range: `bytes=${start}-${end - 1}` },
        signal: this.controller.signal,
      });
      if (response.status !== 206) {
        // No ranges here: the answer is the whole file from its start, a stream like the first.
        this.rangesOk = false;
        response.body?.cancel();
        for (const w of group) w.ranged = false;
        if (!this.stream) this.startStream(0);
        else for (const w of group) this.route(w);
        return;
      }
      this.rangesOk = true;
      const reader = response.body.getReader();
      for (let at = start; ;) {
        const { done, value } = await reader.read();
        if (done) break;
        this.arrived(at, value, false);
        at += value.length;
      }
      for (const w of group) if (this.waiters.includes(w)) this.reject(w, new ViewerError('network', 'a range answer ended early'));
    } catch (e) {
      if (e.name !== 'AbortError') for (const w of group) this.reject(w, new ViewerError('network', `a range request failed (${e.message})`));
    }
  }

  resolve(w) {
    this.waiters.splice(this.waiters.indexOf(w), 1);
    w.resolve(w.buffer);
  }

  reject(w, error) {
    const i = this.waiters.indexOf(w);
    if (i >= 0) this.waiters.splice(i, 1);
    w.reject(error);
  }

  maybeStopStream() {
    const s = this.stream;
    if (!s || !this.settled) return;
    if (this.waiters.some((w) => !w.ranged && w.end > s.front)) return;
    s.controller.abort();
    this.stream = null;
  }

  stop(error) {
    this.failure ??= error;
    for (const w of [...this.waiters]) this.reject(w, this.failure);
  }

  checkStall() {
    if (this.failure || this.stalled || (this.waiters.length === 0 && !this.opening)) return;
    if (performance.now() - this.lastByte < this.stallMs) return;
    this.stalled = true;
    this.onStall(true);
  }

  // Starts again what a stalled server left: a new stream from where the last
  // one stopped (from the start where ranges are not answered) and new range requests.
  retry() {
    this.lastByte = performance.now();
    const from = this.stream?.front ?? 0;
    this.stream?.controller.abort();
    this.stream = null;
    this.controller.abort();
    this.controller = new AbortController();
    const pending = this.waiters.filter((w) => w.ranged);
    for (const w of pending) w.ranged = false;
    if (this.waiters.some((w) => !w.ranged) || !this.settled) this.startStream(this.rangesOk ? from : 0);
    for (const w of pending) this.route(w);
  }

  // Gives up every pending read but those `keep(offset, end)` keeps (they fail
  // with code 'abandoned') and the stream and range requests that served them;
  // the kept ones are asked for again. A tour's viewer calls it when it moves
  // to another node, so that the new node's bytes do not wait behind the old one's.
  /** @param {(offset: number, end: number) => boolean} [keep] */
  abandon(keep = () => false) {
    const error = new ViewerError('abandoned', 'the viewer no longer needs these bytes');
    for (const w of [...this.waiters]) if (!keep(w.offset, w.end)) this.reject(w, error);
    this.rangeQueue = [];
    this.stream?.controller.abort();
    this.stream = null;
    this.controller.abort();
    this.controller = new AbortController();
    for (const w of this.waiters) {
      w.ranged = false;
      this.route(w);
    }
  }

  // Waits until the 16 bytes after `at` (or up to the file's end) are known; the atom header there.
  async headerAt(at, jump = false) {
    const want = this.total ? Math.min(at + 16, this.total) : at + 16;
    if (want <= at) return null;
    let bytes;
    try {
      bytes = await this.read(at, want - at, { jump });
    } catch (e) {
      if (e.code !== 'truncated' || !this.total || want <= this.total) throw e;
      return this.headerAt(at, jump); // the stream ended: its length is known now
    }
    if (at === 0 && bytes[0] === 0x3c) fail('not-movie', 'this is not a movie file: the server sent a web page or other text in its place');
    const limit = this.total || at + bytes.length;
    const padded = new Uint8Array(16);
    padded.set(bytes);
    const h = readAtomHeader(new Bytes(padded, 0, bytes.length), 0, limit - at);
    return h && { ...h, start: at, dataStart: at + h.header, end: at + h.size };
  }

  // Walks the top-level atoms; the 'moov' is read from the stream when it comes
  // first, else from the tail by a range request.
  async findMovieResource() {
    for (let at = 0, past = false; ;) {
      const atom = await this.headerAt(at, past);
      if (!atom) fail('not-movie', at === 0 ? 'this is not a movie file (it is empty)' : 'the file holds no movie resource');
      if (!TOP_LEVEL.test(atom.type)) fail('not-movie', `this is not a movie file (it starts with bytes that are no atom)`);
      if (this.total && atom.end > this.total) {
        if (atom.type === 'moov') fail('truncated', `the file is truncated: its movie resource needs ${atom.size} bytes but only ${this.total - at} are there`);
        if (atom.type !== 'mdat') fail('truncated', `the file is truncated inside atom '${printable(atom.type)}'`);
      }
      if (atom.type === 'moov') {
        const moov = await this.read(atom.start, atom.size, { jump: past });
        this.tail = null;
        return moov;
      }
      if (atom.type === 'mdat') {
        // Media data before the movie resource: jump past it.
        this.notLaidOut = past = true;
        // A short tail (the movie resource, perhaps with a little else) comes in one request, header and all.
        if (this.total && this.total - atom.end <= TAIL_BYTES && atom.end < this.total)
          this.tail = { start: atom.end, bytes: await this.read(atom.end, this.total - atom.end, { jump: true }) };
      }
      at = atom.end;
      if (this.total && at >= this.total) fail('not-movie', 'the file holds no movie resource');
    }
  }
}
