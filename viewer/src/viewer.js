// The embedding API: openMovie(container, url, options) shows the VR movie at
// url in container and returns a Viewer. The container receives 'pxview:*'
// events: moov, preview, tile, defaultview, complete, view, hotspot,
// hotspotclick, notice, stall, error (README.md, "Publishing on the web").
import { ViewerError } from './bytes.js';
import { MovieSource } from './source.js';
import { parseMovie } from './movie.js';
import { describeVR } from './vr.js';
import { imageDescription, decodePicture, canDecode, codecName } from './decode.js';
import { PanoramaRenderer } from './panorama.js';
import { tilesDrawn, limitView } from './geometry.js';
import { ObjectRenderer } from './object.js';
import { HotSpotTiles } from './hotspots.js';
import { PictureCache } from './cache.js';
import { attachControls } from './controls.js';
import { buildFrame } from './ui.js';

// Decoded object views kept at most (bytes of RGBA), and the views fetched ahead around the one shown.
const VIEW_BUDGET = 96 << 20;
const AHEAD = { columns: 2, rows: 0 }; // and the views above and below
const PREFETCHES = 2; // views fetched ahead at a time (the one asked for always goes at once)
// An object movie whose views fit in this many bytes is fetched whole (one stream, no range requests).
const WHOLE_OBJECT_BYTES = 48 << 20;

// The view options a page address gives: ?pan=&tilt=&fov= (degrees),
// &column=&row= (objects), &autorotate= (degrees a second). Others are ignored.
export function viewOptionsFromQuery(query) {
  const options = {};
  for (const [name, key] of [
    ['pan', 'pan'],
    ['tilt', 'tilt'],
    ['fov', 'fov'],
    ['column', 'column'],
    ['row', 'row'],
    ['autorotate', 'autoRotate'],
  ]) {
    const v = query.get(name);
    if (v !== null && v.trim() !== '' && Number.isFinite(Number(v))) options[key] = Number(v);
  }
  return options;
}

/**
 * Shows the VR movie at `url` in `container`; the container receives the
 * `pxview:*` events (ViewerEventName, with ViewerEventDetails).
 * @param {HTMLElement} container
 * @param {string | URL} url
 * @param {import('./types.js').ViewerOptions} [options]
 * @returns {Viewer}
 */
export function openMovie(container, url, options = {}) {
  return new Viewer(container, url, options);
}

export class Viewer {
  // options: fetchOptions, pan, tilt, fov (initial panorama view), column, row
  // (initial object view), autoRotate (degrees a second), label (accessible
  // name), stallSeconds (silence before the server is called stalled),
  // viewBudget (bytes of decoded object views kept), wholeObjectBytes (an
  // object movie whose views take at most this is fetched whole),
  // streamAheadBytes (a read this close ahead of the stream waits for it
  // rather than going by a range request).
  /**
   * @param {HTMLElement} container
   * @param {string | URL} url
   * @param {import('./types.js').ViewerOptions} [options]
   */
  constructor(container, url, options = {}) {
    this.t0 = performance.now();
    this.timings = {};
    this.options = options;
    // The fetch starts before anything else; the page is built while the first bytes travel.
    this.source = new MovieSource(url, {
      fetchOptions: options.fetchOptions,
      stallSeconds: options.stallSeconds,
      streamAhead: options.streamAheadBytes,
      onProgress: (received, needed) => this.ui?.progress(received, needed),
      onTime: (name) => this.note(name),
      onStall: (stalled) => this.stalled(stalled),
    });
    const opening = this.source.open();
    opening.catch(() => {}); // reported by load()
    this.container = container;
    this.ui = buildFrame(container, options.label ?? `VR movie ${String(url).split('/').pop().split('?')[0]}`);
    this.canvas = this.ui.canvas;
    this.hotSpot = 0;
    this.prefetching = 0; // views being fetched ahead
    this.ready = this.load(opening).catch((e) => this.fail(e));
  }

  /**
   * @param {import('./types.js').ViewerEventName} name
   * @param {object} [detail]
   */
  emit(name, detail = {}) {
    const time = performance.now() - this.t0;
    this.container.dispatchEvent(new CustomEvent(`pxview:${name}`, { detail: { time, ...detail } }));
  }

  // Records when a step of loading first happened (milliseconds from the start).
  note(name) {
    this.timings[name] ??= performance.now() - this.t0;
  }

  // Sends a step of loading as an event, once: the first time it is reached.
  mark(name, detail) {
    if (name in this.timings) return;
    this.note(name);
    const stage = { preview: 'preview', defaultView: 'default view', complete: 'complete' }[name];
    if (stage) this.ui.stage(stage);
    this.emit(name.toLowerCase(), { ...detail, time: this.timings[name] });
  }

  fail(e) {
    const error = e instanceof ViewerError ? e : new ViewerError('internal', `the viewer failed: ${e.message}`);
    if (error.code !== 'codec') this.source.close();
    this.error = error;
    this.ui.error(error.message);
    this.emit('error', { code: error.code, message: error.message });
  }

  stalled(on) {
    if (this.error) return;
    const seconds = this.options.stallSeconds ?? 8;
    const text = `The server has sent nothing for ${seconds} seconds (${(this.source.received / 1e6).toFixed(2)} MB received).`;
    this.ui.stalled(on, text, () => this.retry());
    this.emit('stall', { stalled: on, received: this.source.received });
  }

  // Asks the server again for what is missing (after a stall).
  retry() {
    this.ui.stalled(false);
    this.source.retry();
  }

  read(sample) {
    return this.source.read(sample.offset, sample.size);
  }

  // Sets the canvas to `width` x `height` device pixels (by default its CSS
  // size times the device pixel ratio); false when it already has that size.
  sizeCanvas(width, height) {
    if (!width) {
      const r = this.canvas.getBoundingClientRect(),
        dpr = window.devicePixelRatio || 1;
      width = Math.round(r.width * dpr);
      height = Math.round(r.height * dpr);
    }
    width = Math.max(1, width);
    height = Math.max(1, height);
    if (width === this.canvas.width && height === this.canvas.height) return false;
    this.canvas.width = width;
    this.canvas.height = height;
    return true;
  }

  // The canvas follows its element's size in device pixels (so the device
  // pixel ratio and fullscreen too); the picture is drawn again at once, in
  // the same frame.
  observeSize() {
    this.resizeObserver = new ResizeObserver(([entry]) => {
      // The device-pixel box is exact where it agrees with CSS size x ratio (emulated ratios can leave it at the CSS size).
      const box = entry.devicePixelContentBoxSize?.[0],
        css = entry.contentRect,
        dpr = window.devicePixelRatio || 1;
      const exact = box && Math.abs(box.inlineSize - css.width * dpr) <= 1 && Math.abs(box.blockSize - css.height * dpr) <= 1;
      if (!(exact ? this.sizeCanvas(box.inlineSize, box.blockSize) : this.sizeCanvas())) return;
      if (this.panorama) this.panorama.setView({});
      if (this.object) this.showView?.();
      this.emit('resize', { width: this.canvas.width, height: this.canvas.height });
    });
    try {
      this.resizeObserver.observe(this.canvas, { box: 'device-pixel-content-box' });
    } catch {
      this.resizeObserver.observe(this.canvas);
    }
    // Moving the window to a screen of another pixel ratio (or zooming the page).
    const watchRatio = () =>
      matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener(
        'change',
        () => {
          if (this.sizeCanvas()) (this.panorama?.setView({}), this.object && this.showView?.());
          watchRatio();
        },
        { once: true },
      );
    watchRatio();
  }

  async load(opening) {
    this.sizeCanvas();
    this.observeSize();
    this.addFullscreenButton();
    const moov = await opening;
    if (this.source.notLaidOut) {
      const text =
        'This file is not laid out for streaming: its movie resource is at the end, so the viewer reads it with range requests. Flatten it to show it sooner.';
      this.ui.notice(text);
      this.emit('notice', { message: text });
    }
    this.movie = await parseMovie(moov);
    this.mark('moov', { bytes: moov.length });
    this.scene = await describeVR(this.movie, (o, s) => this.source.read(o, s));
    this.note('records');
    if (this.scene.kind === 'panorama') await this.showPanorama(this.scene);
    else await this.showObject(this.scene);
  }

  addFullscreenButton() {
    const frame = this.ui.frame;
    if (!frame.requestFullscreen) return;
    const button = this.ui.button({
      name: 'fullscreen',
      label: 'Full screen',
      text: '⛶',
      toggle: true,
      onPress: () => (document.fullscreenElement === frame ? document.exitFullscreen() : frame.requestFullscreen()).catch(() => {}),
    });
    document.addEventListener('fullscreenchange', () => {
      const on = document.fullscreenElement === frame;
      button.setAttribute('aria-pressed', String(on));
      button.setAttribute('aria-label', on ? 'Leave full screen' : 'Full screen');
    });
  }

  // Tiles are requested all at once; each is decoded as soon as its bytes are
  // in and drawn in arrival order, so a flattened file shows the default
  // view's tiles first. The preview is read and decoded while WebGL is set up;
  // where a tile is still missing, the preview shows (or a placeholder grid).
  async showPanorama(scene) {
    const tiles = scene.tiles;
    const info = (track, sample) => imageDescription(track.descriptions[sample.description] ?? track.descriptions[0]);
    const codec = info(tiles.track, tiles.samples[0]).codec;
    const previewPicture = scene.preview ? this.decodePreview(scene.preview) : Promise.resolve(null);
    const r = (this.panorama = new PanoramaRenderer(this.canvas, scene));
    const o = this.options;
    if (o.pan !== undefined || o.tilt !== undefined || o.fov !== undefined)
      r.setView(Object.fromEntries(['pan', 'tilt', 'fov'].filter((k) => Number.isFinite(o[k])).map((k) => [k, o[k]])));
    r.render();
    this.note('renderer');
    if (r.scale < 1) {
      const text = `Shown at ${Math.round(r.scale * 100)} % of its resolution: a tile of this panorama is larger than this device's largest texture.`;
      this.ui.notice(text);
      this.emit('notice', { message: text });
    }
    const preview = previewPicture.then((picture) => {
      if (!picture) return;
      r.paintPreview(picture);
      picture.close?.();
      r.render();
      this.mark('preview');
    });
    if (!canDecode(codec)) {
      this.source.settle();
      await preview;
      throw new ViewerError(
        'codec',
        `This panorama's tiles are in the ${codecName(codec)} format, which this viewer cannot decode; only its preview is shown.`,
      );
    }
    const wanted = r.tilesInView();
    this.defaultTiles = this.tilesDrawn(r.initial);
    // Pictures are painted in file order of arrival: the preview before the tiles that follow it.
    const previewAt = scene.preview?.sample?.offset ?? Infinity,
      previewPainted = preview.catch(() => null);
    let painting = Promise.resolve();
    const tileJobs = tiles.samples.map(async (sample, index) => {
      const decoding = decodePicture(info(tiles.track, sample), await this.read(sample));
      const earlier = sample.offset > previewAt ? Promise.all([painting, previewPainted]) : painting;
      const mine = earlier
        .then(() => decoding)
        .then(async (picture) => {
          await r.paintTile(index, picture);
          picture.close?.();
          r.render();
          wanted.delete(index);
          this.mark('firstTile');
          this.emit('tile', { index, defaultView: this.defaultTiles.includes(index) || wanted.has(index) });
          if (wanted.size === 0) this.mark('defaultView');
        });
      painting = mine.catch(() => null);
      return mine;
    });
    if (scene.hotSpots)
      this.loadHotSpots(
        scene.hotSpots,
        scene.hotSpots.samples.map((s, i) => [i, s]),
      );
    this.source.settle(); // everything the panorama needs is asked for
    this.attachPanoramaControls(r, scene);
    await Promise.all([preview, ...tileJobs]);
    this.mark('complete');
  }

  // The preview as a picture, or null when its codec is not one the viewer decodes.
  async decodePreview(preview) {
    const d = imageDescription(preview.description);
    if (!canDecode(d.codec)) return null;
    const bytes = preview.bytes ?? (await this.read(preview.sample));
    this.note('previewBytes');
    const picture = await decodePicture(d, bytes);
    this.note('previewDecoded');
    return picture;
  }

  loadHotSpots(layout, entries) {
    this.hotSpots ??= new HotSpotTiles(layout);
    for (const [index, sample] of entries)
      this.read(sample)
        .then((bytes) => this.hotSpots.add(index, layout.track.descriptions[sample.description] ?? layout.track.descriptions[0], bytes))
        .catch(() => {}); // a missing hot-spot tile only means no hot spot there
  }

  attachPanoramaControls(r, scene) {
    const css = () => this.canvas.getBoundingClientRect();
    const hfov = () => (2 * Math.atan(Math.tan((r.view.fov * Math.PI) / 360) * r.aspect()) * 180) / Math.PI;
    const change = (v) => {
      r.setView(v);
      this.emit('view', { ...r.view });
    };
    const zoom = (f) => change({ fov: r.view.fov * f });
    this.controls = attachControls(this.canvas, {
      drag: (dx, dy) => change({ pan: r.view.pan + (dx * hfov()) / css().width, tilt: r.view.tilt + (dy * r.view.fov) / css().height }),
      step: (dx, dy) => change({ pan: r.view.pan - 5 * dx, tilt: r.view.tilt - 5 * dy }),
      zoom,
      interact: () => this.autoRotate(0),
      hover: ({ x, y }) => {
        const b = css(),
          p = r.storedPoint((2 * x) / b.width - 1, 1 - (2 * y) / b.height);
        this.setHotSpot(p && this.hotSpots ? this.hotSpots.idAt(p.x / scene.tiles.width, p.y / scene.tiles.height) : 0, x, y);
      },
      press: (down) => !down && this.hotSpot && this.emit('hotspotclick', { id: this.hotSpot }),
    });
    this.ui.button({ name: 'zoom-in', label: 'Zoom in', text: '+', onPress: () => zoom(1 / 1.25) });
    this.ui.button({ name: 'zoom-out', label: 'Zoom out', text: '−', onPress: () => zoom(1.25) });
    this.rotateButton = this.ui.button({
      name: 'rotate',
      label: 'Turn automatically',
      text: '⟲',
      toggle: true,
      onPress: () => this.autoRotate(this.rotating ? 0 : this.options.autoRotate || 10),
    });
    if (this.options.autoRotate) this.autoRotate(this.options.autoRotate);
  }

  // Turns the panorama by `degreesPerSecond` (positive: to the left, pan grows) until the user takes over; 0 stops.
  autoRotate(degreesPerSecond) {
    cancelAnimationFrame(this.rotation);
    this.rotating = degreesPerSecond !== 0 && !!this.panorama;
    this.rotateButton?.setAttribute('aria-pressed', String(this.rotating));
    if (!this.rotating) return;
    let last = performance.now();
    const frame = (now) => {
      const r = this.panorama;
      // A frame's time may precede the moment the rotation started: never turn back.
      r.setView({ pan: r.view.pan + (Math.max(0, now - last) / 1000) * degreesPerSecond });
      last = now;
      this.rotation = requestAnimationFrame(frame);
    };
    this.rotation = requestAnimationFrame(frame);
  }

  setHotSpot(id, x, y) {
    if (id === this.hotSpot) return;
    this.hotSpot = id;
    this.canvas.classList.toggle('pxv-hot', id !== 0);
    this.emit('hotspot', { id, x, y });
  }

  // Object views are fetched as the user turns to them, with the views around
  // them ahead, and at most a budget of them is kept decoded. A small movie is
  // fetched whole in one stream.
  async showObject(scene) {
    const o = (this.object = new ObjectRenderer(this.canvas, scene));
    const track = scene.track;
    const codec = imageDescription(track.descriptions[0]).codec;
    if (!canDecode(codec)) throw new ViewerError('codec', `This object movie's views are in the ${codecName(codec)} format, which this viewer cannot decode.`);
    if (Number.isFinite(this.options.column) || Number.isFinite(this.options.row))
      o.turn((this.options.column ?? o.column) - o.column, (this.options.row ?? o.row) - o.row);
    const cache = (this.views = new PictureCache(this.options.viewBudget ?? VIEW_BUDGET));
    const description = (s) => imageDescription(track.descriptions[s.description] ?? track.descriptions[0]);
    const whole = track.samples.reduce((n, s) => n + s.size, 0) <= (this.options.wholeObjectBytes ?? WHOLE_OBJECT_BYTES);
    // A small movie's views are all asked for at once (one stream, in file order) and kept compressed.
    const reads = whole ? track.samples.map((s) => this.read(s)) : null;
    const all = reads && Promise.all(reads);
    const bytesOf = (index) => reads?.[index] ?? this.read(track.samples[index]);
    this.viewKey = (o, index) => {
      const d = description(track.samples[index]),
        size = o.fittedSize(d.width, d.height);
      return `${index}@${size.width}x${size.height}`;
    };
    // Views are decoded at the size they are shown (never larger than stored); a new canvas size decodes them again.
    const picture = (index) => {
      const d = description(track.samples[index]),
        size = o.fittedSize(d.width, d.height);
      return cache.get(`${index}@${size.width}x${size.height}`, () => bytesOf(index).then((bytes) => decodePicture(d, bytes, size)));
    };
    const hot = scene.hotTrack;
    if (hot) this.hotSpots = new HotSpotTiles({ track: hot, across: 1, down: 1 });
    const hotIndex = () => {
      const frames = hot ? scene.framesOf(hot, o.viewStart()) : [];
      return frames.length ? frames[o.frame % frames.length].index : undefined;
    };
    this.hotSpotIndexAt = hotIndex;
    let shownIndex = -1;
    const show = async () => {
      const cur = o.current();
      if (!cur) return;
      const index = cur.index;
      shownIndex = index;
      const p = await picture(index);
      if (shownIndex !== index) return; // a later view was asked for meanwhile
      o.draw(p);
      this.mark('preview');
      this.mark('defaultView');
      this.emit('view', { state: o.state, row: o.row, column: o.column, frame: o.frame });
      const h = hotIndex();
      if (h !== undefined && !this.hotSpots.tiles.has(h)) this.loadHotSpots(this.hotSpots.layout, [[h, hot.samples[h]]]);
      this.fetchAround(o, picture);
    };
    this.showView = show;
    const first = show();
    this.source.settle();
    await first;
    this.attachObjectControls(o, show);
    this.animate(o, show);
    if (all) await all;
    else await Promise.all(this.around(o).map((i) => picture(i).catch(() => null))); // the views around the default one
    this.mark('complete', { whole });
  }

  // Sample indices of the views near the current one (every frame of the
  // current view, the first frame of its neighbours), nearest first.
  around(o) {
    const s = o.scene,
      out = [];
    for (const f of o.framesOf()) out.push(f.index);
    for (let d = 1; d <= AHEAD.columns; ++d)
      for (const dc of [d, -d])
        for (let dr = -AHEAD.rows; dr <= AHEAD.rows; ++dr) {
          let c = o.column + dc;
          if (o.wrapsPan()) c = ((((c - 1) % s.columns) + s.columns) % s.columns) + 1;
          const r = o.row + dr;
          if (c < 1 || c > s.columns || r < 1 || r > s.rows) continue;
          const f = o.framesOf(o.state, r, c)[0];
          if (f && !out.includes(f.index)) out.push(f.index);
        }
    for (const dr of [1, -1]) {
      const r = o.row + dr,
        f = r >= 1 && r <= s.rows ? o.framesOf(o.state, r, o.column)[0] : null;
      if (f && !out.includes(f.index)) out.push(f.index);
    }
    return out;
  }

  // Fetches the views around the current one, a few at a time; a turn
  // replaces the views still waiting to be fetched by those around the new one.
  fetchAround(o, picture) {
    this.prefetchQueue = this.around(o);
    const next = () => {
      while (this.prefetching < PREFETCHES && this.prefetchQueue.length) {
        const i = this.prefetchQueue.shift();
        if (this.views.has(this.viewKey(o, i))) continue;
        ++this.prefetching;
        picture(i)
          .catch(() => {})
          .finally(() => (--this.prefetching, next()));
      }
    };
    next();
  }

  attachObjectControls(o, show) {
    const s = o.scene,
      sign = (flag) => ((s.control & flag) !== 0 ? -1 : 1);
    let ax = 0,
      ay = 0;
    const turn = (dc, dr) => o.turn(dc, dr) && ((o.frame = 0), show());
    this.controls = attachControls(this.canvas, {
      drag: (dx, dy) => {
        const b = this.canvas.getBoundingClientRect();
        ax += (((-dx / b.width) * (s.mouseScale || 180)) / o.panStep) * sign(8);
        ay += (((-dy / b.height) * (s.mouseScale || 180)) / Math.abs(o.tiltStep)) * sign(0x10);
        const dc = Math.trunc(ax),
          dr = Math.trunc(ay);
        ax -= dc;
        ay -= dr;
        if (dc || dr) turn(dc, dr);
      },
      step: (dx, dy) => turn(dx, dy),
      press: (down) => {
        if (o.setState(down ? s.mouseDownViewState : s.defaultViewState)) show();
        if (!down && this.hotSpot) this.emit('hotspotclick', { id: this.hotSpot });
      },
      hover: ({ x, y }) => {
        const dpr = window.devicePixelRatio || 1,
          p = o.viewPoint(x * dpr, y * dpr),
          index = this.hotSpotIndexAt?.();
        this.setHotSpot(p && index !== undefined ? this.hotSpots.idIn(index, p.u, p.v) : 0, x, y);
      },
    });
  }

  // Animation frames within a view, at the record's frame rate.
  animate(o, show) {
    const s = o.scene;
    if (!(s.animation & 1) || !s.frameRate) return;
    const tick = () => {
      const frames = o.framesOf();
      if (frames.length > 1) {
        o.frame = (o.frame + 1) % frames.length;
        show();
      }
      const d = frames[o.frame % Math.max(1, frames.length)]?.sample.duration ?? s.viewDuration;
      this.timer = setTimeout(tick, Math.max(16, (1000 * d) / (s.track.timeScale || 600) / Math.abs(s.frameRate)));
    };
    this.timer = setTimeout(tick, 100);
  }

  // The current view: { pan, tilt, fov } for a panorama, { column, row, state, frame } for an object.
  get view() {
    if (this.panorama) return { ...this.panorama.view };
    if (this.object) return { column: this.object.column, row: this.object.row, state: this.object.state, frame: this.object.frame };
    return null;
  }

  // The stored tile indices a panorama view draws by the 33 x 33-ray rule of
  // docs/geometry.md (a 4 : 3 view, whatever the canvas); the current view by default.
  tilesDrawn(view) {
    const r = this.panorama;
    if (!r) return [];
    const scene = /** @type {import('./types.js').PanoramaScene} */ (this.scene);
    return tilesDrawn(r.g, scene.tiles, view ? limitView(r.g, { ...r.view, ...view }) : r.view);
  }

  // Turns to a view: panoramas take { pan, tilt, fov }, objects { column, row, state }.
  setView(view) {
    if (this.panorama) this.panorama.setView(view);
    if (this.object) {
      const o = this.object;
      o.turn((view.column ?? o.column) - o.column, (view.row ?? o.row) - o.row);
      if (view.state) o.setState(view.state);
      this.showView();
    }
  }

  close() {
    clearTimeout(this.timer);
    cancelAnimationFrame(this.rotation);
    this.controls?.stop();
    this.resizeObserver?.disconnect();
    this.source.close();
  }
}
