// The parts of the frame a tour adds: the node menu (a list of the tour's
// nodes in the toolbar), the label of the hot spot under the pointer (its
// name and where it leads), and the current node's links as buttons that
// keyboard users reach with Tab (a focused link shows its label and turns the
// view to it; Enter follows it).
import { hotSpotLabel, nodeLabel } from './tour.js';

const STYLE = `
.pxv-tip { position: absolute; padding: 3px 8px; border-radius: 4px; background: rgba(0, 0, 0, .75); color: #fff;
  font-size: 13px; pointer-events: none; white-space: nowrap; transform: translate(-50%, -130%); display: none; }
.pxv-nodes { font: inherit; height: 32px; max-width: 14em; border: 1px solid #888; border-radius: 4px;
  background: rgba(20, 20, 20, .75); color: #fff; }
.pxv-nodes:focus-visible { outline: 3px solid #4af; outline-offset: 1px; }
.pxv-links { position: absolute; left: 8px; top: 36px; display: flex; flex-direction: column; gap: 4px; }
.pxv-links button { width: 1px; height: 1px; min-width: 0; padding: 0; border: 0; overflow: hidden; opacity: 0; }
.pxv-links button:focus { width: auto; height: 32px; padding: 0 10px; border: 1px solid #888; opacity: 1; }`;

export class TourControls {
  // on: { go(id) from the menu, focus(hotSpot) when a link button gains focus (null when it loses it), follow(hotSpot) }
  constructor(ui, tour, on) {
    if (!document.getElementById('pxv-tour-style')) {
      const s = document.createElement('style');
      s.id = 'pxv-tour-style';
      s.textContent = STYLE;
      document.head.append(s);
    }
    this.tour = tour;
    this.on = on;
    const menu = (this.menu = document.createElement('select'));
    menu.className = 'pxv-nodes';
    menu.setAttribute('aria-label', 'Go to a place of the tour');
    menu.title = 'Go to a place of the tour';
    for (const n of tour.nodes) {
      const o = document.createElement('option');
      o.value = String(n.id);
      o.textContent = n.kind === 'object' ? `${nodeLabel(n)} (object)` : nodeLabel(n);
      menu.append(o);
    }
    menu.addEventListener('change', () => on.go(Number(menu.value)));
    ui.toolbar.prepend(menu);
    this.tip = document.createElement('div');
    this.tip.className = 'pxv-tip';
    this.tip.setAttribute('role', 'status');
    this.links = document.createElement('div');
    this.links.className = 'pxv-links';
    this.links.setAttribute('role', 'group');
    this.links.setAttribute('aria-label', 'Links from this place');
    ui.frame.append(this.tip, this.links);
  }

  // The node now shown: the menu's choice and the link buttons.
  showNode(node) {
    this.menu.value = String(node.id);
    this.hideTip();
    const buttons = [];
    for (const h of node.hotSpots.values()) {
      if (!h.link || !this.tour.byId.has(h.link.to)) continue;
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'pxv-link';
      b.dataset.hotSpot = String(h.id);
      b.textContent = hotSpotLabel(this.tour, h);
      b.addEventListener('focus', () => this.on.focus(h));
      b.addEventListener('blur', () => this.on.focus(null));
      b.addEventListener('click', () => this.on.follow(h));
      buttons.push(b);
    }
    this.links.replaceChildren(...buttons);
  }

  // The label of `hotSpot` at (x, y), CSS pixels in the frame.
  showTip(hotSpot, x, y) {
    const text = hotSpotLabel(this.tour, hotSpot);
    if (!text) return this.hideTip();
    this.tip.textContent = text;
    this.tip.style.left = `${x}px`;
    this.tip.style.top = `${y}px`;
    this.tip.style.display = 'block';
  }

  hideTip() {
    this.tip.style.display = 'none';
  }

  remove() {
    this.menu.remove();
    this.tip.remove();
    this.links.remove();
  }
}
