// The embedding API: openMovie(container, url) shows the VR movie at url in
// container and returns a Viewer. The container receives 'pxview:*' events:
// moov, preview, tile, defaultview, complete, view, hotspot, notice, error.
import { ViewerError } from './bytes.js';
import { MovieSource } from './source.js';
import { parseMovie } from './movie.js';
import { describeVR } from './vr.js';
import { imageDescription, decodePicture, canDecode, codecName } from './decode.js';
import { PanoramaRenderer } from './panorama.js';
import { tilesDrawn, limitView } from './geometry.js';
import { ObjectRenderer } from './object.js';
import { HotSpotTiles } from './hotspots.js';
import { attachControls } from './controls.js';
import { buildFrame } from './ui.js';

export function openMovie(container, url, options = {}) {
  return new Viewer(container, url, options);
}

export class Viewer {
  constructor(container, url, { fetchOptions } = {}) {
    this.t0 = performance.now();
    this.timings = {};
    // The fetch starts before anything else; the page is built while the first bytes travel.
    this.source = new MovieSource(url, { fetchOptions, onProgress: (r, t) => this.ui?.progress(r, t), onTime: (name) => this.note(name) });
    const opening = this.source.open();
    opening.catch(() => {}); // reported by load()
    this.container = container;
    this.ui = buildFrame(container);
    this.canvas = this.ui.canvas;
    this.hotSpot = 0;
    this.ready = this.load(opening).catch((e) => this.fail(e));
  }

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
    this.emit(name.toLowerCase(), { ...detail, time: this.timings[name] });
  }

  fail(e) {
    const error = e instanceof ViewerError ? e : new ViewerError('internal', `the viewer failed: ${e.message}`);
    if (error.code !== 'codec') this.source.close();
    this.error = error;
    this.ui.error(error.message);
    this.emit('error', { code: error.code, message: error.message });
  }

  read(sample) {
    return this.source.read(sample.offset, sample.size);
  }

  sizeCanvas() {
    const r = this.canvas.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
    this.canvas.width = Math.max(1, Math.round(r.width * dpr));
    this.canvas.height = Math.max(1, Math.round(r.height * dpr));
  }

  async load(opening) {
    this.sizeCanvas();
    const moov = await opening;
    if (this.source.notLaidOut) {
      const text = 'This file is not laid out for streaming: its movie resource is at the end, so the viewer reads it with range requests. Flatten it to show it sooner.';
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

  // Tiles are requested all at once; each is decoded as soon as its bytes are
  // in and drawn in arrival order, so a flattened file shows the default
  // view's tiles first. The preview is read and decoded while WebGL is set up;
  // where a tile is still missing, the preview shows.
  async showPanorama(scene) {
    const tiles = scene.tiles;
    const info = (track, sample) => imageDescription(track.descriptions[sample.description] ?? track.descriptions[0]);
    const codec = info(tiles.track, tiles.samples[0]).codec;
    const previewPicture = scene.preview ? this.decodePreview(scene.preview) : Promise.resolve(null);
    const r = (this.panorama = new PanoramaRenderer(this.canvas, scene));
    r.render();
    this.note('renderer');
    const preview = previewPicture.then((picture) => {
      if (!picture) return;
      r.paintPreview(picture);
      r.render();
      this.mark('preview');
    });
    if (!canDecode(codec)) {
      await preview;
      throw new ViewerError('codec', `This panorama's tiles are in the ${codecName(codec)} format, which this viewer cannot decode; only its preview is shown.`);
    }
    const wanted = r.tilesInView();
    this.defaultTiles = this.tilesDrawn(r.initial);
    // Pictures are painted in file order of arrival: the preview before the tiles that follow it.
    const previewAt = scene.preview?.sample?.offset ?? Infinity, previewPainted = preview.catch(() => null);
    let painting = Promise.resolve();
    const tileJobs = tiles.samples.map(async (sample, index) => {
      const decoding = decodePicture(info(tiles.track, sample), await this.read(sample));
      const earlier = sample.offset > previewAt ? Promise.all([painting, previewPainted]) : painting;
      const mine = earlier.then(() => decoding).then(async (picture) => {
        await r.paintTile(index, picture);
        r.render();
        wanted.delete(index);
        this.mark('firstTile');
        this.emit('tile', { index, defaultView: this.defaultTiles.includes(index) || wanted.has(index) });
        if (wanted.size === 0) this.mark('defaultView');
      });
      painting = mine.catch(() => null);
      return mine;
    });
    if (scene.hotSpots) this.loadHotSpots(scene.hotSpots, scene.hotSpots.samples.map((s, i) => [i, s]));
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
    this.hotSpots = new HotSpotTiles(layout);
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
    attachControls(this.canvas, {
      drag: (dx, dy) => change({ pan: r.view.pan + (dx * hfov()) / css().width, tilt: r.view.tilt + (dy * r.view.fov) / css().height }),
      step: (dx, dy) => change({ pan: r.view.pan - 5 * dx, tilt: r.view.tilt - 5 * dy }),
      zoom: (f) => change({ fov: r.view.fov * f }),
      hover: ({ x, y }) => {
        const b = css(), p = r.storedPoint((2 * x) / b.width - 1, 1 - (2 * y) / b.height);
        this.setHotSpot(p && this.hotSpots ? this.hotSpots.idAt(p.x / scene.tiles.width, p.y / scene.tiles.height) : 0, x, y);
      },
      press: (down) => !down && this.hotSpot && this.emit('hotspotclick', { id: this.hotSpot }),
    });
  }

  setHotSpot(id, x, y) {
    if (id === this.hotSpot) return;
    this.hotSpot = id;
    this.canvas.classList.toggle('pxv-hot', id !== 0);
    this.emit('hotspot', { id, x, y });
  }

  async showObject(scene) {
    const o = (this.object = new ObjectRenderer(this.canvas, scene));
    const track = scene.track;
    const codec = imageDescription(track.descriptions[0]).codec;
    if (!canDecode(codec)) throw new ViewerError('codec', `This object movie's views are in the ${codecName(codec)} format, which this viewer cannot decode.`);
    const pictures = new Map();
    const picture = (index) => {
      if (!pictures.has(index)) {
        const s = track.samples[index];
        pictures.set(index, this.read(s).then((bytes) => decodePicture(imageDescription(track.descriptions[s.description] ?? track.descriptions[0]), bytes)));
      }
      return pictures.get(index);
    };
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
    };
    this.showView = show;
    await show();
    if (scene.hotTrack) {
      const hot = scene.hotTrack;
      this.loadHotSpots({ track: hot, across: 1, down: 1 }, hot.samples.map((s, i) => [i, s]));
      // The hot-spot picture that plays with the current view (each track's own time scale).
      this.hotSpotIndexAt = () => {
        const frames = scene.framesOf(hot, o.viewStart());
        return frames.length ? frames[o.frame % frames.length].index : undefined;
      };
    }
    this.attachObjectControls(o, show);
    this.animate(o, show);
    await Promise.all(track.samples.map((_, i) => picture(i)));
    this.mark('complete');
  }

  attachObjectControls(o, show) {
    const s = o.scene, sign = (flag) => ((s.control & flag) !== 0 ? -1 : 1);
    let ax = 0, ay = 0;
    const turn = (dc, dr) => o.turn(dc, dr) && ((o.frame = 0), show());
    attachControls(this.canvas, {
      drag: (dx, dy) => {
        const b = this.canvas.getBoundingClientRect();
        ax += ((-dx / b.width) * (s.mouseScale || 180)) / o.panStep * sign(8);
        ay += ((-dy / b.height) * (s.mouseScale || 180)) / Math.abs(o.tiltStep) * sign(0x10);
        const dc = Math.trunc(ax), dr = Math.trunc(ay);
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
        const dpr = window.devicePixelRatio || 1, p = o.viewPoint(x * dpr, y * dpr), index = this.hotSpotIndexAt?.();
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
    return tilesDrawn(r.g, this.scene.tiles, view ? limitView(r.g, { ...r.view, ...view }) : r.view);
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
    this.source.close();
  }
}
