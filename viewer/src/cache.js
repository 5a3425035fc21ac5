// A least-recently-used cache of decoded pictures, bounded by their pixel
// bytes: an object movie keeps the views near the one shown, not the file.
export class PictureCache {
  constructor(budgetBytes) {
    this.budget = budgetBytes;
    this.entries = new Map(); // key -> { promise, bytes }, oldest first
    this.bytes = 0;
  }

  // The picture for `key`, made by `make()` when it is not cached.
  get(key, make) {
    const hit = this.entries.get(key);
    if (hit) {
      this.entries.delete(key);
      this.entries.set(key, hit);
      return hit.promise;
    }
    const entry = { promise: null, bytes: 0 };
    entry.promise = make().then(
      (picture) => {
        if (this.entries.get(key) !== entry) return picture; // evicted meanwhile: the caller still draws it
        entry.bytes = picture.width * picture.height * 4;
        this.bytes += entry.bytes;
        this.trim(key);
        return picture;
      },
      (e) => {
        if (this.entries.get(key) === entry) this.entries.delete(key);
        throw e;
      },
    );
    this.entries.set(key, entry);
    return entry.promise;
  }

  has(key) {
    return this.entries.has(key);
  }

  // Drops the oldest pictures (never `keep`) until the budget holds.
  trim(keep) {
    for (const [key, entry] of this.entries) {
      if (this.bytes <= this.budget) break;
      if (key === keep || !entry.bytes) continue;
      this.entries.delete(key);
      this.bytes -= entry.bytes;
      entry.promise.then((p) => p.close?.());
    }
  }
}
