// Pointer, wheel, pinch and keyboard input on the viewer's canvas, turned
// into a few calls: drag(dx, dy) in CSS pixels, zoom(factor), step(dx, dy)
// for arrow keys, hover(x, y) and press(down).
export function attachControls(canvas, on) {
  const pointers = new Map();
  let pinch = 0;
  canvas.tabIndex = 0;
  canvas.style.touchAction = 'none';
  const spread = () => {
    const [a, b] = [...pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  const local = (e) => {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const listeners = {
    pointerdown(e) {
      canvas.setPointerCapture?.(e.pointerId);
      pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
      if (pointers.size === 2) pinch = spread();
      if (pointers.size === 1) on.press?.(true);
      canvas.focus({ preventScroll: true });
    },
    pointermove(e) {
      const last = pointers.get(e.pointerId);
      if (!last) return on.hover?.(local(e));
      if (pointers.size === 2) {
        last.x = e.clientX;
        last.y = e.clientY;
        const now = spread();
        if (pinch > 0 && now > 0) on.zoom?.(pinch / now);
        pinch = now;
        return;
      }
      on.drag?.(e.clientX - last.x, e.clientY - last.y);
      last.x = e.clientX;
      last.y = e.clientY;
    },
    pointerup(e) {
      pointers.delete(e.pointerId);
      if (pointers.size === 0) on.press?.(false, local(e));
    },
    wheel(e) {
      e.preventDefault();
      on.zoom?.(Math.exp(e.deltaY * 0.002));
    },
    keydown(e) {
      const keys = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (keys[e.key]) {
        e.preventDefault();
        on.step?.(...keys[e.key]);
      } else if (e.key === '+' || e.key === '=') on.zoom?.(1 / 1.1);
      else if (e.key === '-') on.zoom?.(1.1);
    },
  };
  listeners.pointercancel = listeners.pointerup;
  for (const [name, fn] of Object.entries(listeners)) canvas.addEventListener(name, fn, { passive: name !== 'wheel' });
}
