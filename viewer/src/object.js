// Object movies: a grid of views (columns across the pan range, rows down
// from the top tilt), optionally several view states and animation frames
// per view. The current view is drawn into a 2D canvas, fitted and centred.

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export class ObjectRenderer {
  constructor(canvas, scene) {
    this.canvas = canvas;
    this.scene = scene;
    this.ctx = canvas.getContext('2d');
    const s = scene;
    this.panStep = (s.pan.max - s.pan.min) / s.columns || 360 / s.columns;
    this.tiltStep = (s.tilt.max - s.tilt.min) / s.rows || 1;
    this.state = s.defaultViewState;
    this.frame = 0;
    const cell = startCell(s);
    this.column = cell.column;
    this.row = cell.row;
  }

  wrapsPan() {
    return (this.scene.control & 1) !== 0;
  }

  // Samples of the view (state, row, column), all 1-based: its animation frames.
  framesOf(state = this.state, row = this.row, column = this.column) {
    return this.scene.framesOf(this.scene.track, this.viewStart(state, row, column));
  }

  // Movie time at which view (state, row, column) starts.
  viewStart(state = this.state, row = this.row, column = this.column) {
    const s = this.scene;
    return s.viewDuration * (s.columns * (s.rows * (state - 1) + row - 1) + column - 1);
  }

  current() {
    const frames = this.framesOf();
    return frames.length ? frames[this.frame % frames.length] : null;
  }

  // Turns by whole columns and rows; pan wraps when the record says so.
  turn(dColumns, dRows) {
    const s = this.scene;
    let c = this.column + dColumns;
    c = this.wrapsPan() ? ((((c - 1) % s.columns) + s.columns) % s.columns) + 1 : clamp(c, 1, s.columns);
    const r = clamp(this.row + dRows, 1, s.rows);
    const changed = c !== this.column || r !== this.row;
    this.column = c;
    this.row = r;
    return changed;
  }

  setState(state) {
    const changed = state !== this.state && state >= 1 && state <= this.scene.viewStates;
    if (changed) this.state = state;
    return changed;
  }

  // The size a stored view of width x height is drawn at: fitted to the canvas, never enlarged.
  fittedSize(width, height) {
    const k = Math.min(1, this.canvas.width / width, this.canvas.height / height);
    return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
  }

  // Where the view picture lands in the canvas.
  placement(picture) {
    const { width: cw, height: ch } = this.canvas;
    const k = Math.min(cw / picture.width, ch / picture.height);
    const w = picture.width * k,
      h = picture.height * k;
    return { x: (cw - w) / 2, y: (ch - h) / 2, w, h };
  }

  draw(picture) {
    const c = this.ctx,
      p = this.placement(picture);
    c.fillStyle = '#000';
    c.fillRect(0, 0, this.canvas.width, this.canvas.height);
    c.imageSmoothingEnabled = true;
    c.drawImage(picture, p.x, p.y, p.w, p.h);
    this.shown = p;
  }

  // Canvas point -> fraction (0..1) of the view picture, or null outside it.
  viewPoint(x, y) {
    const p = this.shown;
    if (!p) return null;
    const u = (x - p.x) / p.w,
      v = (y - p.y) / p.h;
    return u < 0 || u >= 1 || v < 0 || v >= 1 ? null : { u, v };
  }
}

// The 1-based cell of the default view.
export function startCell(s) {
  const panRange = s.pan.max - s.pan.min;
  const tiltRange = Math.abs(s.tilt.max - s.tilt.min);
  const tiltTop = Math.abs(s.tilt.max > s.tilt.min ? s.tilt.max : s.tilt.min);
  let c = panRange === 0 ? 0 : Math.trunc(((s.pan.initial - s.pan.min) / panRange) * s.columns);
  let t = tiltRange === 0 ? 0 : Math.trunc(((tiltTop - s.tilt.initial) / tiltRange) * s.rows);
  c = clamp(c === s.columns ? c - 1 : c, 0, s.columns - 1);
  t = clamp(t === s.rows ? t - 1 : t, 0, s.rows - 1);
  return { column: c + 1, row: t + 1 };
}
