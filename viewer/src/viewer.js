// The embedding API: openMovie(container, url, options) shows the VR movie at
// url in container and returns a Viewer. The container receives 'pxview:*'
// events: moov, node, preview, tile, defaultview, complete, view, hotspot,
// hotspotclick, notice, stall, error (README.md, "Publishing on the web").
// A tour (a movie of several nodes) starts at its default node (or
// options.node) and moves along its links, one node shown at a time.
import { ViewerError } from './bytes.js';
import { MovieSource } from './source.js';
import { parseMovie } from './movie.js';
import { describeVR } from './vr.js';
import { imageDescription, decodePicture, canDecode, codecName } from './decode.js';
import { PanoramaRenderer, prepareDrawing } from './panorama.js';
import { tilesDrawn, limitView } from './geometry.js';
import { ObjectRenderer } from './object.js';
import { HotSpotTiles } from './hotspots.js';
import { PictureCache } from './cache.js';
import { attachControls } from './controls.js';
import { buildFrame } from './ui.js';
import { describeTour, objectCell, firstSamples } from './tour.js';
import { TourControls } from './tour_ui.js';
import { TourHistory } from './tour_history.js';

// Decoded object views kept at most (bytes of RGBA), and the views fetched ahead around the one shown.
const VIEW_BUDGET = 96 << 20;
const AHEAD = { columns: 2, rows: 0 }; // and the views above and below
const PREFETCHES = 2; // views fetched ahead at a time (the one asked for always goes at once)
// An object movie whose views fit in this many bytes is fetched whole (one stream, no range requests).
const WHOLE_OBJECT_BYTES = 48 << 20;
// Bytes a tour fetches ahead, once a node is complete, of the nodes its links lead to.
const LINK_AHEAD_BYTES = 16 << 20;
// How long the last node's picture may stay while the next one has painted nothing.
const OLD_PICTURE_MS = 1000;
// A press that moves the pointer less than this (CSS pixels) is a click.
const CLICK_SLOP = 5;

// The view options a page address gives: ?pan=&tilt=&fov= (degrees),
// &column=&row= (objects), &autorotate= (degrees a second), &node= (a tour's
// node to start at), &ahead= (bytes a tour fetches ahead for its links). Others are ignored.
export function viewOptionsFromQuery(query) {
  const options = {};
  for (const [name, key] of [
    ['node', 'node'],
    ['pan', 'pan'],
    ['tilt', 'tilt'],
    ['fov', 'fov'],
    ['column', 'column'],
    ['row', 'row'],
    ['autorotate', 'autoRotate'],
    ['ahead', 'linkAheadBytes'],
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
  // rather than going by a range request), response (the answer to a request
  // for the whole movie that the page made before the viewer's code had loaded).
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
      response: options.response,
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
    this.resizeObserver = null;
    this.panoramaButtons = null; // zoom and turn, made on the first panorama
    this.dropOldPicture = null; // removes the last node's canvas, left over the new one until it paints
    this.session = { node: null, marked: new Set() }; // what is shown: a tour's node (null for a movie of one node)
    this.linkAhead = new Map(); // node ID -> Map(offset -> bytes) fetched ahead for a tour's links
    this.ready = this.load(opening).catch((e) => this.fail(e));
  }

  /**
   * @param {import('./types.js').ViewerEventName} name
   * @param {object} [detail]
   */
  emit(name, detail = {}, cancelable = false) {
    const time = performance.now() - this.t0;
    return this.container.dispatchEvent(new CustomEvent(`pxview:${name}`, { detail: { time, ...detail }, cancelable }));
  }

  // Records when a step of loading first happened (milliseconds from the start).
  note(name) {
    this.timings[name] ??= performance.now() - this.t0;
  }

  // Sends a step of loading as an event, once for each node shown: the first
  // time it is reached (a tour's events name the node).
  mark(name, detail) {
    const session = this.session;
    if (session.marked.has(name)) return;
    session.marked.add(name);
    if (name === 'preview' || name === 'firstTile' || name === 'defaultView') this.dropOldPicture?.();
    this.note(name);
    const stage = { preview: 'preview', defaultView: 'default view', complete: 'complete' }[name];
    if (stage) this.ui.stage(stage);
    this.emit(name.toLowerCase(), { ...detail, ...(session.node && { node: session.node.id }), time: performance.now() - this.t0 });
  }

  fail(e) {
    this.dropOldPicture?.();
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

  // A sample's bytes (those a tour fetched ahead for the node shown, once).
  read(sample) {
    const ahead = this.linkAhead.get(this.session.node?.id)?.get(sample.offset);
    if (ahead) {
      this.linkAhead.get(this.session.node.id).delete(sample.offset);
      return ahead;
    }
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
    this.resizeObserver ??= new ResizeObserver(([entry]) => {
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
    this.observeCanvas();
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

  observeCanvas() {
    try {
      this.resizeObserver.observe(this.canvas, { box: 'device-pixel-content-box' });
    } catch {
      this.resizeObserver.observe(this.canvas);
    }
  }

  async load(opening) {
    this.sizeCanvas();
    this.observeSize();
    this.addFullscreenButton();
    this.prepareDrawing();
    const moov = await opening;
    if (this.source.notLaidOut) {
      const text =
        'This file is not laid out for streaming: its movie resource is at the end, so the viewer reads it with range requests. Flatten it to show it sooner.';
      this.ui.notice(text);
      this.emit('notice', { message: text });
    }
    this.movie = await parseMovie(moov);
    this.mark('moov', { bytes: moov.length });
    const read = (o, s) => this.source.read(o, s);
    this.tour = await describeTour(this.movie, read);
    if (this.tour) return this.startTour();
    this.scene = await describeVR(this.movie, read);
    this.note('records');
    const o = this.options;
    if (this.scene.kind === 'panorama') await this.showPanorama(this.scene, this.session, pick(o, ['pan', 'tilt', 'fov']));
    else await this.showObject(this.scene, this.session, pick(o, ['column', 'row']));
  }

  // WebGL set up on the canvas while the movie resource is on its way (most
  // movies are panoramas); the panorama renderer takes it over. Where it cannot
  // be, the renderer tries again and says why.
  prepareDrawing() {
    try {
      this.drawing = prepareDrawing(this.canvas);
    } catch {
      this.drawing = null;
    }
    this.note('drawing');
  }

  // A canvas of its own for a 2D picture, in place of one that WebGL was set up on.
  canvasFor2D() {
    if (this.drawing?.canvas !== this.canvas) return;
    this.drawing.gl.getExtension('WEBGL_lose_context')?.loseContext();
    this.drawing = null;
    const old = this.canvas,
      fresh = /** @type {HTMLCanvasElement} */ (old.cloneNode(false)),
      focused = document.activeElement === old;
    this.resizeObserver?.unobserve(old);
    old.replaceWith(fresh);
    this.canvas = this.ui.canvas = fresh;
    this.observeCanvas();
    if (focused) fresh.focus({ preventScroll: true });
  }

  // A tour: the node asked for (options.node) or the default one, the node menu, the history.
  async startTour() {
    const t = this.tour,
      asked = this.options.node;
    this.note('records');
    let start = t.byId.get(t.defaultId);
    if (asked !== undefined && asked !== null) {
      if (t.byId.has(Number(asked))) start = t.byId.get(Number(asked));
      else {
        const text = `This tour has no place with the ID ${asked}; it starts at its first place.`;
        this.ui.notice(text);
        this.emit('notice', { message: text });
      }
    }
    this.tourControls = new TourControls(this.ui, t, {
      go: (id) => this.goToNode(id),
      focus: (h) => this.focusLink(h),
      follow: (h) => this.followLink(h),
    });
    if (this.options.history !== false) {
      this.tourHistory = new TourHistory(
        `pxview:${this.options.historyKey ?? String(this.source.url)}`,
        () => this.view,
        (id, view) => {
          const node = t.byId.get(id) ?? start;
          if (node !== this.session.node) this.showNode(node, view ?? undefined).catch((e) => this.fail(e));
          else if (view) this.setView(view);
        },
      );
      this.tourHistory.start(start.id);
    }
    const o = this.options,
      view = start.kind === 'panorama' ? pick(o, ['pan', 'tilt', 'fov']) : pick(o, ['column', 'row']);
    await this.showNode(start, view);
  }

  /**
   * Moves a tour to node `id` (at `view`, else its default view), as its
   * links and menu do: a new history entry. False when there is no such node.
   * @param {number} id
   * @param {{ pan?: number, tilt?: number, fov?: number }} [view]
   */
  goToNode(id, view) {
    const node = this.tour?.byId.get(Number(id));
    if (!node) return false;
    if (node === this.session.node) {
      if (view) this.setView(view);
      return true;
    }
    this.tourHistory?.push(node.id);
    this.showNode(node, view).catch((e) => this.fail(e));
    return true;
  }

  followLink(h) {
    if (!this.emit('hotspotclick', { id: h.id, ...(h.link && { to: h.link.to }) }, true)) return; // the page took it
    if (h.link && this.tour?.byId.has(h.link.to)) this.goToNode(h.link.to, h.link.view);
  }

  // A link button has the keyboard's focus (null: no longer): the view turns to its hot spot.
  focusLink(h) {
    if (!h) return this.setHotSpot(0);
    if (h.best && this.panorama) this.setView({ pan: h.best.pan, tilt: h.best.tilt });
    const b = this.canvas.getBoundingClientRect();
    this.setHotSpot(h.id, b.width / 2, b.height / 2);
  }

  // Shows a tour's node: what the last node left is given up (but the bytes
  // fetched ahead for this one), then the node is shown as a movie of one node.
  // `view` is a panorama view or an object's { column, row }; an object given
  // a view in pan and tilt shows the cell that holds it.
  async showNode(node, view) {
    const from = this.session.node;
    if (node === from && !view) return;
    const session = (this.session = { node, marked: new Set() });
    if (from) this.leaveNode(node);
    if (from && node.kind === 'panorama') this.prepareDrawing();
    this.ui.stage('');
    const scene = await this.tour.scene(node);
    if (this.session !== session) return;
    this.scene = scene;
    this.tourControls.showNode(node);
    this.emit('node', { id: node.id, name: node.name, kind: node.kind, from: from?.id ?? null, view: view ?? null });
    try {
      if (scene.kind === 'panorama') await this.showPanorama(scene, session, view ?? {});
      else await this.showObject(scene, session, view && ('column' in view || 'row' in view) ? view : objectCell(scene, view));
    } catch (e) {
      if (this.session !== session || e.code === 'abandoned') return;
      throw e;
    }
    if (this.session === session) this.fetchLinksAhead(session);
  }

  // Stops what the node shown does and gives up its reads; a fresh canvas takes the old one's place.
  leaveNode(next) {
    clearTimeout(this.timer);
    this.autoRotate(0);
    this.controls?.stop();
    this.setHotSpot(0);
    this.hoverAgain = null;
    this.hotSpots = null;
    this.hotSpotIndexAt = null;
    this.showView = null;
    this.prefetchQueue = [];
    this.views = null;
    const gl = this.panorama?.gl ?? (this.drawing?.canvas === this.canvas ? this.drawing.gl : null);
    this.panorama = this.object = null;
    for (const id of this.linkAhead.keys()) if (id !== next.id) this.linkAhead.delete(id);
    const kept = this.linkAhead.get(next.id);
    this.source.abandon((offset) => !!kept?.has(offset));
    const old = this.canvas,
      fresh = /** @type {HTMLCanvasElement} */ (old.cloneNode(false));
    const focused = document.activeElement === old;
    this.resizeObserver?.unobserve(old);
    // The last node's picture stays over the new canvas until the new node paints (or a second passes).
    this.dropOldPicture?.();
    Object.assign(old.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
    old.removeAttribute('tabindex');
    old.before(fresh);
    const timer = setTimeout(() => this.dropOldPicture?.(), OLD_PICTURE_MS);
    this.dropOldPicture = () => {
      clearTimeout(timer);
      gl?.getExtension('WEBGL_lose_context')?.loseContext();
      old.remove();
      this.dropOldPicture = null;
    };
    this.canvas = this.ui.canvas = fresh;
    this.observeCanvas();
    if (focused) fresh.focus({ preventScroll: true });
  }

  // Once a node is complete: the first samples of the nodes its links lead to,
  // at their arrival views (in a streaming file they come next), within a budget.
  async fetchLinksAhead(session) {
    let budget = this.options.linkAheadBytes ?? LINK_AHEAD_BYTES;
    for (const h of session.node.hotSpots.values()) {
      const to = h.link && this.tour.byId.get(h.link.to);
      if (!to || to === session.node || this.linkAhead.has(to.id)) continue;
      const scene = await this.tour.scene(to).catch(() => null);
      if (this.session !== session) return;
      if (!scene) continue;
      const samples = firstSamples(scene, h.link.view),
        bytes = samples.reduce((n, s) => n + s.size, 0);
      if (bytes > budget) continue;
      budget -= bytes;
      const ahead = new Map();
      for (const s of samples) {
        const p = this.source.read(s.offset, s.size);
        p.catch(() => ahead.delete(s.offset));
        ahead.set(s.offset, p);
      }
      this.linkAhead.set(to.id, ahead);
    }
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
  async showPanorama(scene, session, view = {}) {
    const live = () => this.session === session;
    const tiles = scene.tiles;
    const info = (track, sample) => imageDescription(track.descriptions[sample.description] ?? track.descriptions[0]);
    const codec = info(tiles.track, tiles.samples[0]).codec;
    const previewPicture = scene.preview ? this.decodePreview(scene.preview) : Promise.resolve(null);
    // One turn of the promise queue first: a preview whose bytes are in has begun decoding (off this thread) before WebGL is set up here.
    await null;
    if (!live()) return previewPicture.then((p) => p?.close?.());
    const r = (this.panorama = new PanoramaRenderer(this.canvas, scene, this.drawing));
    const asked = pick(view, ['pan', 'tilt', 'fov']);
    if (Object.keys(asked).length) r.setView(asked);
    r.render();
    this.note('renderer');
    if (r.scale < 1) {
      const text = `Shown at ${Math.round(r.scale * 100)} % of its resolution: a tile of this panorama is larger than this device's largest texture.`;
      this.ui.notice(text);
      this.emit('notice', { message: text });
    }
    const preview = previewPicture.then((picture) => {
      if (!picture || !live()) return picture?.close?.();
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
    // In file order: where the bytes are in already (they came with the page), the order flattening chose still holds.
    const inFileOrder = tiles.samples.map((sample, index) => ({ sample, index })).sort((a, b) => a.sample.offset - b.sample.offset);
    const tileJobs = inFileOrder.map(async ({ sample, index }) => {
      const decoding = decodePicture(info(tiles.track, sample), await this.read(sample));
      const earlier = sample.offset > previewAt ? Promise.all([painting, previewPainted]) : painting;
      const mine = earlier
        .then(() => decoding)
        .then(async (picture) => {
          if (!live()) return picture.close?.();
          await r.paintTile(index, picture);
          picture.close?.();
          r.render();
          wanted.delete(index);
          this.mark('firstTile');
          this.emit('tile', { index, defaultView: this.defaultTiles.includes(index) || wanted.has(index) });
          if (wanted.size === 0) this.mark('defaultView');
        });
      painting = mine.catch(() => null);
      return mine.catch((e) => {
        if (live()) throw e;
      });
    });
    if (scene.hotSpots)
      this.loadHotSpots(
        scene.hotSpots,
        scene.hotSpots.samples.map((s, i) => [i, s]),
      );
    this.source.settle(); // everything the panorama needs is asked for
    this.attachPanoramaControls(r, scene);
    await Promise.all([preview.catch((e) => (live() ? Promise.reject(e) : null)), ...tileJobs]);
    if (live()) this.mark('complete');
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
    const spots = (this.hotSpots ??= new HotSpotTiles(layout));
    for (const [index, sample] of entries)
      this.read(sample)
        .then((bytes) => spots.add(index, layout.track.descriptions[sample.description] ?? layout.track.descriptions[0], bytes))
        .then(() => this.hotSpots === spots && this.hoverAgain?.())
        .catch(() => {}); // a missing hot-spot tile only means no hot spot there
  }

  // A hover handler that keeps where the pointer rests: a hot-spot tile that arrives later is looked up there.
  remembered(hover) {
    return (point) => {
      this.hoverAgain = () => hover(point);
      hover(point);
    };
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
      drag: (dx, dy) => {
        this.moved += Math.abs(dx) + Math.abs(dy);
        change({ pan: r.view.pan + (dx * hfov()) / css().width, tilt: r.view.tilt + (dy * r.view.fov) / css().height });
      },
      step: (dx, dy) => change({ pan: r.view.pan - 5 * dx, tilt: r.view.tilt - 5 * dy }),
      zoom,
      interact: () => this.autoRotate(0),
      hover: this.remembered(({ x, y }) => {
        const b = css(),
          p = r.storedPoint((2 * x) / b.width - 1, 1 - (2 * y) / b.height);
        this.setHotSpot(p && this.hotSpots ? this.hotSpots.idAt(p.x / scene.tiles.width, p.y / scene.tiles.height) : 0, x, y);
      }),
      press: (down) => this.pressed(down),
    });
    this.listenForEnter();
    // The buttons are made once (a tour shows them again on its panoramas).
    const zoomBy = (f) => this.panorama && (this.panorama.setView({ fov: this.panorama.view.fov * f }), this.emit('view', { ...this.panorama.view }));
    this.panoramaButtons ??= [
      this.ui.button({ name: 'zoom-in', label: 'Zoom in', text: '+', onPress: () => zoomBy(1 / 1.25) }),
      this.ui.button({ name: 'zoom-out', label: 'Zoom out', text: '−', onPress: () => zoomBy(1.25) }),
      (this.rotateButton = this.ui.button({
        name: 'rotate',
        label: 'Turn automatically',
        text: '⟲',
        toggle: true,
        onPress: () => this.autoRotate(this.rotating ? 0 : this.options.autoRotate || 10),
      })),
    ];
    for (const b of this.panoramaButtons) b.hidden = false;
    if (this.options.autoRotate && !this.session.node) this.autoRotate(this.options.autoRotate);
  }

  // A press on the canvas: released without moving (a click) on a hot spot, it follows it.
  pressed(down) {
    if (down) {
      this.moved = 0;
      return;
    }
    if (this.hotSpot && this.moved < CLICK_SLOP) this.activateHotSpot(this.hotSpot);
  }

  // Enter on the canvas acts on the hot spot under the pointer (or the focused link's).
  listenForEnter() {
    this.canvas.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || !this.hotSpot) return;
      e.preventDefault();
      this.activateHotSpot(this.hotSpot);
    });
  }

  activateHotSpot(id) {
    const h = this.session.node?.hotSpots.get(id);
    if (h) this.followLink(h);
    else this.emit('hotspotclick', { id });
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

  // The hot spot under the pointer (0: none); a tour's shows its name and where it leads.
  setHotSpot(id, x, y) {
    const h = this.session.node?.hotSpots.get(id);
    if (h && id === this.hotSpot) this.tourControls?.showTip(h, x, y);
    if (id === this.hotSpot) return;
    this.hotSpot = id;
    this.canvas.classList.toggle('pxv-hot', id !== 0);
    if (h) this.tourControls.showTip(h, x, y);
    else this.tourControls?.hideTip();
    const to = h?.link && this.tour.byId.get(h.link.to);
    this.emit('hotspot', { id, x, y, ...(h && { name: h.name }), ...(to && { to: { id: to.id, name: to.name } }) });
  }

  // Object views are fetched as the user turns to them, with the views around
  // them ahead, and at most a budget of them is kept decoded. A small movie is
  // fetched whole in one stream.
  async showObject(scene, session, cell = {}) {
    const live = () => this.session === session;
    for (const b of this.panoramaButtons ?? []) b.hidden = true;
    this.canvasFor2D();
    const o = (this.object = new ObjectRenderer(this.canvas, scene));
    const track = scene.track;
    const codec = imageDescription(track.descriptions[0]).codec;
    if (!canDecode(codec)) throw new ViewerError('codec', `This object movie's views are in the ${codecName(codec)} format, which this viewer cannot decode.`);
    if (Number.isFinite(cell.column) || Number.isFinite(cell.row)) o.turn((cell.column ?? o.column) - o.column, (cell.row ?? o.row) - o.row);
    const cache = (this.views = new PictureCache(this.options.viewBudget ?? VIEW_BUDGET));
    const description = (s) => imageDescription(track.descriptions[s.description] ?? track.descriptions[0]);
    // The views of this node (a tour's objects share one track).
    const own = scene.views ?? track.samples.map((_, i) => i);
    const whole = own.reduce((n, i) => n + track.samples[i].size, 0) <= (this.options.wholeObjectBytes ?? WHOLE_OBJECT_BYTES);
    // A small movie's views are all asked for at once (one stream, in file order) and kept compressed.
    const reads = whole ? new Map(own.map((i) => [i, this.read(track.samples[i])])) : null;
    const all = reads && Promise.all(reads.values());
    const bytesOf = (index) => reads?.get(index) ?? this.read(track.samples[index]);
    this.viewKey = (o, index) => {
      const d = description(track.samples[index]),
        size = o.fittedSize(d.width, d.height);
      return `${index}@${size.width}x${size.height}`;
    };
    // Views are decoded at the size they are shown (never larger than stored); a new canvas size decodes them again.
    const picture = (index) => {
      const d = description(track.samples[index]),
        size = o.fittedSize(d.width, d.height);
      return cache.get(`${index}@${size.width}x${size.height}`, () =>
        bytesOf(index).then(async (bytes) => {
          this.note('viewBytes');
          const p = await decodePicture(d, bytes, size);
          this.note('viewDecoded');
          return p;
        }),
      );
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
      if (!cur || !live()) return;
      const index = cur.index;
      shownIndex = index;
      const p = await picture(index);
      if (shownIndex !== index || !live()) return; // a later view (or node) was asked for meanwhile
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
    if (!live()) return;
    this.attachObjectControls(o, show);
    this.animate(o, show);
    if (all) await all;
    else await Promise.all(this.around(o).map((i) => picture(i).catch(() => null))); // the views around the default one
    if (live()) this.mark('complete', { whole });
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
        this.moved += Math.abs(dx) + Math.abs(dy);
        const dc = Math.trunc(ax),
          dr = Math.trunc(ay);
        ax -= dc;
        ay -= dr;
        if (dc || dr) turn(dc, dr);
      },
      step: (dx, dy) => turn(dx, dy),
      press: (down) => {
        if (o.setState(down ? s.mouseDownViewState : s.defaultViewState)) show();
        this.pressed(down);
      },
      hover: this.remembered(({ x, y }) => {
        const dpr = window.devicePixelRatio || 1,
          p = o.viewPoint(x * dpr, y * dpr),
          index = this.hotSpotIndexAt?.();
        this.setHotSpot(p && index !== undefined ? this.hotSpots.idIn(index, p.u, p.v) : 0, x, y);
      }),
    });
    this.listenForEnter();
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

  // A tour's node shown: { id, name, kind }; null for a movie of one node.
  get node() {
    const n = this.session.node;
    return n && { id: n.id, name: n.name, kind: n.kind };
  }

  // A tour's nodes in node-list order ([] for a movie of one node).
  get nodes() {
    return (this.tour?.nodes ?? []).map((n) => ({ id: n.id, name: n.name, kind: n.kind }));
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
      this.showView?.();
    }
  }

  close() {
    clearTimeout(this.timer);
    cancelAnimationFrame(this.rotation);
    this.controls?.stop();
    this.resizeObserver?.disconnect();
    this.tourHistory?.stop();
    this.source.close();
  }
}

// The finite numbers among `keys` of `o`.
const pick = (o, keys) => Object.fromEntries(keys.filter((k) => Number.isFinite(o?.[k])).map((k) => [k, o[k]]));
