// Where each pixel of a cylindrical panorama looks, and back: the one
// geometry every part of the system follows (docs/geometry.md). Pure
// functions of the panorama's records, so tests run them without a browser.

const rad = (d) => (d * Math.PI) / 180,
  deg = (r) => (r * 180) / Math.PI;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The aspect of the view on which "the tiles a view draws" are counted.
export const REFERENCE_ASPECT = 4 / 3;

// The panorama's shape and limits from its records. `width` and `height` are
// the unrotated image's; `horizon` is the row (from the top) that looks at tilt 0.
export function panoramaGeometry(scene) {
  const { width: ws, height: hs } = scene.tiles;
  const width = scene.rotated ? hs : ws,
    height = scene.rotated ? ws : hs;
  let { min: panMin, max: panMax } = scene.pan;
  if (!(panMax > panMin) || panMax - panMin > 360) [panMin, panMax] = [0, 360];
  const panRange = panMax - panMin;
  const radius = width / rad(panRange);
  let tiltMin = scene.tilt.min,
    tiltMax = scene.tilt.max,
    horizon;
  // The records' tilt range places the horizon when it gives the image's
  // height (within a rounding to whole tiles); else the horizon is the middle
  // row and the range is the records' clipped to what the height gives.
  const fits =
    tiltMax > tiltMin &&
    tiltMax < 90 &&
    tiltMin > -90 &&
    Math.abs(radius * (Math.tan(rad(tiltMax)) - Math.tan(rad(tiltMin))) - height) <= Math.max(2, height / 100);
  if (fits) {
    horizon = radius * Math.tan(rad(tiltMax));
    tiltMin = Math.max(tiltMin, -deg(Math.atan((height - horizon) / radius)));
  } else {
    horizon = height / 2;
    const extent = deg(Math.atan(height / 2 / radius));
    [tiltMin, tiltMax] = [Math.max(tiltMin, -extent), Math.min(tiltMax, extent)];
    if (!(tiltMax > tiltMin)) [tiltMin, tiltMax] = [-extent, extent];
  }
  const fovMax = Math.min(scene.fov.max > 0 ? scene.fov.max : 180, tiltMax - tiltMin);
  const fovMin = Math.min(scene.fov.min > 0 ? scene.fov.min : 5, fovMax);
  return { width, height, horizon, panMin, panMax, panRange, full: panRange >= 359.9, radius, tiltMin, tiltMax, fovMin, fovMax, rotated: !!scene.rotated };
}

// Keeps a view inside the panorama: field of view, then tilt, then (for a
// partial panorama) pan; a full circle's pan is brought into minPan … minPan + 360.
export function limitView(g, { pan, tilt, fov }, aspect = REFERENCE_ASPECT, fovMin = g.fovMin) {
  fov = clamp(fov, Math.min(fovMin, g.fovMax), g.fovMax);
  tilt = clamp(tilt, g.tiltMin + fov / 2, g.tiltMax - fov / 2);
  if (g.full) pan = ((((pan - g.panMin) % 360) + 360) % 360) + g.panMin;
  else {
    const a = Math.min(deg(Math.atan(Math.tan(rad(fov / 2)) * aspect)), g.panRange / 2);
    pan = clamp(pan, g.panMin + a, g.panMax - a);
  }
  return { pan, tilt, fov };
}

// The point of the unrotated image (its pixels) that the ray through the
// normalised viewport point (x, y) meets (each −1 … 1, y up); null off the image.
export function imagePoint(g, view, x, y, aspect = REFERENCE_ASPECT) {
  const t = Math.tan(rad(view.fov / 2)),
    T = rad(view.tilt);
  const cx = x * t * aspect,
    cy = y * t;
  const yy = cy * Math.cos(T) + Math.sin(T),
    zz = cy * Math.sin(T) - Math.cos(T);
  const along = Math.hypot(cx, zz);
  const panAt = view.pan - deg(Math.atan2(cx, -zz));
  let u = (g.panMax - panAt) / g.panRange;
  if (g.full) u -= Math.floor(u);
  const px = u * g.width,
    py = g.horizon - (yy / along) * g.radius;
  return u < 0 || u > 1 || py < 0 || py > g.height ? null : { x: px, y: py };
}

// An unrotated image point in the stored orientation of the tiles (rotated
// layouts are stored turned 90 degrees anticlockwise).
export const toStored = (g, p) => (g.rotated ? { x: p.y, y: g.width - p.x } : p);

// The stored tile index at a stored point.
export function tileAt(tiles, p) {
  const col = clamp(Math.floor((p.x * tiles.across) / tiles.width), 0, tiles.across - 1);
  const row = clamp(Math.floor((p.y * tiles.down) / tiles.height), 0, tiles.down - 1);
  return row * tiles.across + col;
}

// The tiles a view draws: those hit by the 33 × 33 rays through
// x = i ÷ 16 − 1, y = j ÷ 16 − 1 at the given aspect (4 : 3 by default).
export function tilesDrawn(g, tiles, view, aspect = REFERENCE_ASPECT) {
  const seen = new Set();
  for (let i = 0; i <= 32; ++i)
    for (let j = 0; j <= 32; ++j) {
      const p = imagePoint(g, view, i / 16 - 1, j / 16 - 1, aspect);
      if (p) seen.add(tileAt(tiles, toStored(g, p)));
    }
  return [...seen].sort((a, b) => a - b);
}
