// A tour's moves in the browser's history: each move to another node adds an
// entry (the page address gains ?node=ID, so a reload opens that node), every
// entry left keeps the view it was left at, and back and forward show the
// node (and view) of the entry they reach.
export class TourHistory {
  // key: this viewer's name in the entries' state; view(): the view shown;
  // onEntry(node, view) on back and forward.
  constructor(key, view, onEntry) {
    this.key = key;
    this.view = view;
    this.views = new Map(); // entry -> the view it was left at, for the entries of this page's life
    this.onPop = (e) => {
      const entry = e.state?.[this.key];
      this.views.set(this.entry, this.view());
      this.entry = entry?.entry;
      onEntry(entry?.node ?? null, this.views.get(this.entry) ?? entry?.view ?? null);
    };
    window.addEventListener('popstate', this.onPop);
  }

  // A name for an entry, unlike those of earlier lives of the page.
  static newEntry() {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  }

  // The entry the page is at shows node `id`.
  start(id) {
    this.entry = TourHistory.newEntry();
    history.replaceState({ ...history.state, [this.key]: { node: id, entry: this.entry } }, '');
  }

  // Moving from the current entry (left at the view shown) to node `id`.
  push(id) {
    const view = this.view();
    this.views.set(this.entry, view);
    history.replaceState({ ...history.state, [this.key]: { ...history.state?.[this.key], view } }, '');
    const url = new URL(location.href);
    url.searchParams.set('node', String(id));
    this.entry = TourHistory.newEntry();
    history.pushState({ ...history.state, [this.key]: { node: id, entry: this.entry } }, '', url);
  }

  stop() {
    window.removeEventListener('popstate', this.onPop);
  }
}
