// Pointer, wheel, pinch and keyboard input on the viewer's canvas, turned
// into a few calls: drag(dx, dy) in CSS pixels (continued with inertia after
// a flick), zoom(factor), step(dx, dy) for arrow keys, hover(x, y),
// press(down) and interact() whenever the user takes over (it stops auto-rotation).
const INERTIA_MS = 300; // time constant of the glide after a flick
const FLICK = 0.05; // px/ms below which a release does not glide
const HELD_MS = 80; // a release this long after the last move is a stop, not a flick

export function attachControls(canvas, on) {
  const pointers = new Map();
  let pinch = 0,
    velocity = { x: 0, y: 0, t: 0 },
    glide = 0;
  const stopGlide = () => cancelAnimationFrame(glide);
  const spread = () => {
    const [a, b] = [...pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  const local = (e) => {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  // Speeds and the release are timed by the events' own time stamps (when the
  // input happened), so a busy page measures the hand, not its own delay.
  const startGlide = (releasedAt) => {
    let { x: vx, y: vy } = velocity,
      last = performance.now();
    if (Math.hypot(vx, vy) < FLICK || releasedAt - velocity.t > HELD_MS) return;
    const frame = (now) => {
      const dt = Math.min(50, Math.max(0, now - last)); // a frame's time may precede the release
      last = now;
      const k = Math.exp(-dt / INERTIA_MS);
      on.drag?.(vx * dt, vy * dt);
      vx *= k;
      vy *= k;
      if (Math.hypot(vx, vy) >= 0.01) glide = requestAnimationFrame(frame);
    };
    glide = requestAnimationFrame(frame);
  };
  const listeners = {
    pointerdown(e) {
      stopGlide();
      on.interact?.();
      canvas.setPointerCapture?.(e.pointerId);
      pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
      velocity = { x: 0, y: 0, t: e.timeStamp };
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
      const dx = e.clientX - last.x,
        dy = e.clientY - last.y,
        now = e.timeStamp,
        dt = Math.max(1, now - velocity.t);
      // Pointer speed, smoothed over the last few moves.
      velocity = { x: 0.6 * (dx / dt) + 0.4 * velocity.x, y: 0.6 * (dy / dt) + 0.4 * velocity.y, t: now };
      on.drag?.(dx, dy);
      last.x = e.clientX;
      last.y = e.clientY;
    },
    pointerup(e) {
      pointers.delete(e.pointerId);
      if (pointers.size === 0) {
        on.press?.(false, local(e));
        if (e.type === 'pointerup') startGlide(e.timeStamp);
      }
    },
    wheel(e) {
      e.preventDefault();
      stopGlide();
      on.interact?.();
      on.zoom?.(Math.exp(e.deltaY * 0.002));
    },
    keydown(e) {
      stopGlide();
      const keys = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (keys[e.key]) {
        e.preventDefault();
        on.interact?.();
        on.step?.(...keys[e.key]);
      } else if (e.key === '+' || e.key === '=') (on.interact?.(), on.zoom?.(1 / 1.1));
      else if (e.key === '-' || e.key === '_') (on.interact?.(), on.zoom?.(1.1));
    },
  };
  listeners.pointercancel = listeners.pointerup;
  for (const [name, fn] of Object.entries(listeners)) canvas.addEventListener(name, fn, { passive: name !== 'wheel' });
  return { stop: stopGlide };
}
