// Hot-spot images: tiles (or views) of 8-bit IDs, looked up by position.
import { decodeHotSpots, imageDescription } from './decode.js';

export class HotSpotTiles {
  // layout: { width, height, across, down } of the hot-spot image in stored orientation.
  constructor(layout) {
    this.layout = layout;
    this.tiles = new Map();
  }

  async add(index, description, data) {
    this.tiles.set(index, await decodeHotSpots(imageDescription(description), data));
  }

  // ID at a point given as fractions (0..1) of the whole stored image; 0 where none is known.
  idAt(u, v) {
    const { across, down } = this.layout;
    const col = Math.min(across - 1, Math.floor(u * across)),
      row = Math.min(down - 1, Math.floor(v * down));
    return this.idIn(row * across + col, u * across - col, v * down - row);
  }

  // ID at fractions (0..1) of one tile; 0 while that tile has not arrived.
  idIn(index, u, v) {
    const tile = this.tiles.get(index);
    if (!tile) return 0;
    const x = Math.min(tile.width - 1, Math.floor(u * tile.width));
    const y = Math.min(tile.height - 1, Math.floor(v * tile.height));
    return tile.ids[y * tile.width + x];
  }
}
