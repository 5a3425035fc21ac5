// How a panorama's tiles are spread over textures: as many "pages" (each at
// most the GPU's texture size, whole tiles each) as the panorama needs, so it
// is drawn at its native resolution. Only a single tile larger than the
// texture limit makes the whole panorama scaled down.
export function pageLayout(tiles, maxTexture) {
  const tileWidth = tiles.width / tiles.across,
    tileHeight = tiles.height / tiles.down;
  const scale = Math.min(1, maxTexture / Math.ceil(tileWidth), maxTexture / Math.ceil(tileHeight));
  // Texture pixel where tile boundary k of n starts, in a texture holding the whole panorama.
  const edge = (k, n, size) => Math.round((k * size * scale) / n);
  const span = (n, size) => {
    let per = n;
    while (per > 1 && edge(per, n, size) > maxTexture) --per; // tiles per page along this side
    return per;
  };
  const perAcross = span(tiles.across, tiles.width),
    perDown = span(tiles.down, tiles.height);
  const pages = [];
  for (let r0 = 0; r0 < tiles.down; r0 += perDown)
    for (let c0 = 0; c0 < tiles.across; c0 += perAcross) {
      const c1 = Math.min(tiles.across, c0 + perAcross),
        r1 = Math.min(tiles.down, r0 + perDown);
      const x0 = edge(c0, tiles.across, tiles.width),
        y0 = edge(r0, tiles.down, tiles.height);
      pages.push({
        c0,
        c1,
        r0,
        r1,
        width: edge(c1, tiles.across, tiles.width) - x0,
        height: edge(r1, tiles.down, tiles.height) - y0,
        rect: [c0 / tiles.across, r0 / tiles.down, c1 / tiles.across, r1 / tiles.down], // in fractions of the stored image
      });
    }
  // Where tile (column, row) lands: its page and its rectangle in that page's texture.
  const place = (column, row) => {
    const page = pages.find((p) => column >= p.c0 && column < p.c1 && row >= p.r0 && row < p.r1);
    const x = edge(column, tiles.across, tiles.width) - edge(page.c0, tiles.across, tiles.width);
    const y = edge(row, tiles.down, tiles.height) - edge(page.r0, tiles.down, tiles.height);
    return {
      page,
      x,
      y,
      width: edge(column + 1, tiles.across, tiles.width) - edge(column, tiles.across, tiles.width),
      height: edge(row + 1, tiles.down, tiles.height) - edge(row, tiles.down, tiles.height),
    };
  };
  return { scale, pages, place };
}
