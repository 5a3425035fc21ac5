// Cylindrical panoramas drawn through WebGL, each screen pixel following its
// ray onto the cylinder. Tiles go straight into textures in their stored
// orientation as they arrive, as many textures as the panorama needs at its
// native resolution (pages.js), one drawing pass each; the preview has a
// texture of its own and shows wherever a tile is still missing. Geometry
// (pan to the left, horizon row, limits) follows geometry.js.
import { fail } from './bytes.js';
import { pageLayout } from './pages.js';
import { panoramaGeometry, limitView, imagePoint, toStored, tilesDrawn } from './geometry.js';

const rad = (d) => (d * Math.PI) / 180;

export class PanoramaRenderer {
  // `drawing` is what prepareDrawing(canvas) made for this canvas ahead of the scene, if anything.
  constructor(canvas, scene, drawing = null) {
    this.canvas = canvas;
    this.scene = scene;
    this.g = panoramaGeometry(scene);
    const d = drawing?.canvas === canvas ? drawing : prepareDrawing(canvas);
    const gl = (this.gl = d.gl),
      t = scene.tiles;
    this.uniforms = d.uniforms;
    this.emptyTexture = d.emptyTexture;
    this.previewTexture = d.previewTexture;
    this.presentTexture = d.presentTexture;
    this.layout = pageLayout(t, gl.getParameter(gl.MAX_TEXTURE_SIZE));
    this.scale = this.layout.scale; // stored size to texture size: 1 unless one tile exceeds the texture limit
    this.present = new Uint8Array(t.across * t.down); // 255 where a tile is in the texture
    this.bindTexture(2, this.presentTexture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, t.across, t.down, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, this.present);
    this.initial = { pan: scene.pan.initial, tilt: scene.tilt.initial, fov: scene.fov.initial > 0 ? scene.fov.initial : this.g.fovMax }; // as recorded
    this.view = this.limit(this.initial);
  }

  aspect() {
    return this.canvas.width / this.canvas.height;
  }

  // Keeps the view inside the panorama's pan, tilt and zoom limits.
  limit(view) {
    return limitView(this.g, view, this.aspect());
  }

  setView(view) {
    this.view = this.limit({ ...this.view, ...view });
    this.render();
  }

  // The point of the unrotated panorama (in its pixels) seen at normalised
  // screen position (x, y), both -1..1 with y upwards; null off the image.
  imagePoint(x, y, view = this.view) {
    return imagePoint(this.g, view, x, y, this.aspect());
  }

  // The same point in the stored (possibly rotated) orientation of the tiles.
  storedPoint(x, y, view) {
    const p = this.imagePoint(x, y, view);
    return p && toStored(this.g, p);
  }

  paintPreview(picture) {
    const gl = this.gl;
    this.bindTexture(1, this.previewTexture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, picture);
    gl.uniform1f(this.uniforms.hasPreview, 1);
  }

  async paintTile(index, picture) {
    const gl = this.gl,
      t = this.scene.tiles;
    const at = this.layout.place(index % t.across, Math.floor(index / t.across)),
      page = at.page;
    if (picture.width !== at.width || picture.height !== at.height)
      picture = await createImageBitmap(picture, { resizeWidth: at.width, resizeHeight: at.height, resizeQuality: 'high' });
    if (!page.texture) {
      // On the page's first tile, so that setting up does not delay the preview.
      page.texture = this.makeTexture(0, gl.LINEAR);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, page.width, page.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    } else this.bindTexture(0, page.texture);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, at.x, at.y, gl.RGBA, gl.UNSIGNED_BYTE, picture);
    this.present[index] = 255;
    this.bindTexture(2, this.presentTexture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, t.across, t.down, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, this.present);
  }

  // Tile indices that the given view shows on this canvas (its aspect).
  tilesInView(view = this.view) {
    return new Set(tilesDrawn(this.g, this.scene.tiles, view, this.aspect()));
  }

  makeTexture(unit, filter) {
    return makeTexture(this.gl, unit, filter);
  }

  bindTexture(unit, texture) {
    bindTexture(this.gl, unit, texture);
  }

  render() {
    const gl = this.gl,
      g = this.g,
      { pan, tilt, fov } = this.view,
      ty = Math.tan(rad(fov / 2));
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.uniform2f(this.uniforms.halfTan, ty * this.aspect(), ty);
    gl.uniform3f(this.uniforms.view, rad(pan), rad(tilt), this.scene.rotated ? 1 : 0);
    gl.uniform4f(this.uniforms.shape, rad(g.panMax), rad(g.panRange), g.radius / g.height, g.full ? 1 : 0);
    gl.uniform1f(this.uniforms.horizon, g.horizon / g.height);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    // One pass per page; each draws only its part of the stored image.
    for (const page of this.layout.pages) {
      this.bindTexture(0, page.texture ?? this.emptyTexture);
      gl.uniform4f(this.uniforms.page, ...page.rect);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    }
  }
}

// The WebGL context of `canvas` with the panorama program compiled, linked and
// bound, and its quad and textures made: all that does not depend on the scene,
// so that a viewer can do it while the movie resource is still on its way.
export function prepareDrawing(canvas) {
  const gl =
    canvas.getContext('webgl2', { preserveDrawingBuffer: true, antialias: false }) ??
    canvas.getContext('webgl', { preserveDrawingBuffer: true, antialias: false });
  if (!gl) fail('webgl', 'this browser cannot draw panoramas: WebGL is not available');
  const vs = `attribute vec2 a; varying vec2 v; void main() { v = a; gl_Position = vec4(a, 0.0, 1.0); }`;
  const fs = `precision highp float;
    varying vec2 v;
    uniform sampler2D tiles, preview, present; // present: one texel per tile, white once it is in
    uniform float hasPreview;
    uniform vec2 halfTan;   // tangents of half the horizontal and vertical field of view
    uniform vec3 view;      // pan, tilt (radians), stored turned (1) or not (0)
    uniform vec4 shape;     // maximum pan, pan range (radians), radius / height, full circle
    uniform float horizon;  // horizon row / height
    uniform vec4 page;      // the part of the stored image this pass draws (fractions: left, top, right, bottom)
    void main() {
      vec2 c = v * halfTan;
      float ct = cos(view.y), st = sin(view.y);
      float y = c.y * ct + st, z = c.y * st - ct;
      float panAt = view.x - atan(c.x, -z);
      float u = (shape.x - panAt) / shape.y;
      if (shape.w > 0.5) u = fract(u);
      float t = horizon - y / length(vec2(c.x, z)) * shape.z;
      if (u < 0.0 || u > 1.0 || t < 0.0 || t > 1.0) { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); return; }
      vec2 stored = view.z > 0.5 ? vec2(t, 1.0 - u) : vec2(u, t); // turned 90 degrees anticlockwise
      if (stored.x < page.x || stored.x > page.z || stored.y < page.y || stored.y > page.w) discard;
      // A missing tile shows the preview, else a placeholder grid that turns with the view.
      float grid = mod(floor(u * 36.0) + floor(t * 12.0), 2.0);
      vec3 missing = hasPreview > 0.5 ? texture2D(preview, stored).rgb : vec3(0.13 + 0.05 * grid);
      vec3 colour = texture2D(present, stored).r > 0.5 ? texture2D(tiles, (stored - page.xy) / (page.zw - page.xy)).rgb : missing;
      gl_FragColor = vec4(colour, 1.0);
    }`;
  const program = gl.createProgram();
  for (const [type, source] of [
    [gl.VERTEX_SHADER, vs],
    [gl.FRAGMENT_SHADER, fs],
  ]) {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) fail('webgl', `the panorama shader does not compile: ${gl.getShaderInfoLog(s)}`);
    gl.attachShader(program, s);
  }
  gl.linkProgram(program);
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const a = gl.getAttribLocation(program, 'a');
  gl.enableVertexAttribArray(a);
  gl.vertexAttribPointer(a, 2, gl.FLOAT, false, 0, 0);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  const uniforms = Object.fromEntries(
    ['tiles', 'preview', 'present', 'hasPreview', 'halfTan', 'view', 'shape', 'horizon', 'page'].map((n) => [n, gl.getUniformLocation(program, n)]),
  );
  const texture = (unit, name, filter, width, height, format) => {
    const texture = makeTexture(gl, unit, filter);
    gl.texImage2D(gl.TEXTURE_2D, 0, format, width, height, 0, format, gl.UNSIGNED_BYTE, null);
    gl.uniform1i(uniforms[name], unit);
    return texture;
  };
  const emptyTexture = texture(0, 'tiles', gl.LINEAR, 1, 1, gl.RGBA),
    previewTexture = texture(1, 'preview', gl.LINEAR, 1, 1, gl.RGBA),
    presentTexture = texture(2, 'present', gl.NEAREST, 1, 1, gl.LUMINANCE);
  gl.uniform1f(uniforms.hasPreview, 0);
  // One draw into a pixel, cleared again (to nothing, as the canvas was): the driver finishes the program here rather than on the first real frame.
  gl.viewport(0, 0, 1, 1);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  return { canvas, gl, uniforms, emptyTexture, previewTexture, presentTexture };
}

// A new texture bound to `unit`, clamped at its edges.
function makeTexture(gl, unit, filter) {
  const texture = gl.createTexture();
  bindTexture(gl, unit, texture);
  for (const [k, v] of [
    [gl.TEXTURE_MIN_FILTER, filter],
    [gl.TEXTURE_MAG_FILTER, filter],
    [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE],
    [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE],
  ])
    gl.texParameteri(gl.TEXTURE_2D, k, v);
  return texture;
}

function bindTexture(gl, unit, texture) {
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(gl.TEXTURE_2D, texture);
}
