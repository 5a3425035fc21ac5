// Synthetic photographs for the cross-part tests: a textured picture with one
// magenta disc, the marker, at the point that looks at a chosen direction.
// Where a direction lies in a photo follows docs/geometry.md, worked out here
// on its own (none of the project's code is used), so that a part that reads
// the geometry otherwise puts the marker somewhere else on the screen.
import { deflateSync, crc32 } from 'node:zlib';

const rad = (d) => (d * Math.PI) / 180;

// PNG file of 8-bit grey (channels 1) or RGB (3) pixels, with an optional XMP packet.
export function png(width, height, channels, pixels, xmp) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, channels === 3 ? 2 : 0, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * channels + 1) * height);
  for (let y = 0; y < height; ++y) rows.set(pixels.subarray(y * width * channels, (y + 1) * width * channels), y * (width * channels + 1) + 1);
  const text = xmp ? [chunk('iTXt', Buffer.concat([Buffer.from('XML:com.adobe.xmp\0\0\0\0\0', 'latin1'), Buffer.from(xmp, 'utf8')]))] : [];
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    ...text,
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The XMP panorama properties (attributes of one description).
export const xmpPacket = (properties) =>
  `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">` +
  `<rdf:Description rdf:about="" xmlns:GPano="http://ns.google.com/photos/1.0/panorama/" ` +
  Object.entries(properties)
    .map(([k, v]) => `GPano:${k}="${v}"`)
    .join(' ') +
  `/></rdf:RDF></x:xmpmeta>`;

// RGB pixels: smooth colours that differ everywhere (no magenta), and the
// marker disc of `radius` pixels centred on `marker` ({x, y} in pixels, x
// wrapping round a full circle when `wrap`), or none.
export function picture(width, height, marker, { radius = Math.max(6, Math.round(width / 90)), wrap = false, seed = 0 } = {}) {
  const rgb = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 3;
      let dx = marker ? x + 0.5 - marker.x : Infinity;
      if (wrap) dx -= width * Math.round(dx / width);
      if (marker && dx * dx + (y + 0.5 - marker.y) ** 2 <= radius * radius) rgb.set([255, 0, 255], o);
      else rgb.set([40 + 35 * Math.sin(x / 37 + seed), 120 + 60 * Math.sin(x / 53 + y / 29 + seed), 110 + 50 * Math.cos(y / 41 - x / 71)], o);
    }
  return rgb;
}

// A grey hot-spot mask: rectangles [x, y, w, h, id].
export function mask(width, height, rects) {
  const g = new Uint8Array(width * height);
  for (const [x0, y0, w, h, id] of rects) for (let y = y0; y < y0 + h; ++y) g.fill(id, y * width + x0, y * width + x0 + w);
  return g;
}

// Turns RGB pixels 90 degrees anticlockwise (the storage of rotated panoramas).
export function turnAnticlockwise(width, height, rgb) {
  const out = new Uint8Array(rgb.length); // height wide, width tall
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) out.set(rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3), ((width - 1 - x) * height + y) * 3);
  return out;
}

// Where a direction lies in a cylindrical photo W x H covering pan minPan..maxPan,
// tilt from the horizon at row h (the middle row unless maxTilt is given).
export function cylinderPoint({ width, height, maxPan, coverage, maxTilt }, pan, tilt) {
  const r = width / rad(coverage),
    h = maxTilt === undefined ? height / 2 : r * Math.tan(rad(maxTilt));
  return { x: ((maxPan - pan) / coverage) * width, y: h - r * Math.tan(rad(tilt)) };
}

// Where a direction lies in an equirectangular photo (a crop of a full
// sphere fullWidth x fullHeight whose top edge is row `top`).
export function equirectangularPoint({ width, maxPan, coverage, fullHeight, top = 0 }, pan, tilt) {
  return { x: ((maxPan - pan) / coverage) * width, y: ((90 - tilt) / 180) * fullHeight - top };
}

// A horizontal field of view as the vertical one of a 4 : 3 view.
export const verticalFov = (hfov) => (2 * Math.atan(Math.tan(rad(hfov / 2)) * 0.75) * 180) / Math.PI;

// The marker's centre on an RGBA canvas: { x, y, count } of its magenta pixels.
export function findMarker(rgba, width, height) {
  let sx = 0,
    sy = 0,
    n = 0;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      if (rgba[o] > 160 && rgba[o + 1] < 100 && rgba[o + 2] > 160) ((sx += x + 0.5), (sy += y + 0.5), ++n);
    }
  return { x: sx / n, y: sy / n, count: n };
}
