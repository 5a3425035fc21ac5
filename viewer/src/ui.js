// The viewer's visible parts around the canvas: a loading line (bytes and
// what is shown), a progress bar, a message panel for errors and stalls (with
// a retry button), a notice line, and the zoom and fullscreen buttons.
const STYLE = `
.pxv { position: relative; overflow: hidden; background: #000; font: 14px system-ui, sans-serif; }
.pxv canvas { display: block; width: 100%; height: 100%; cursor: grab; touch-action: none; }
.pxv canvas:focus { outline: none; }
.pxv canvas:focus-visible { outline: 3px solid #4af; outline-offset: -3px; }
.pxv canvas.pxv-hot { cursor: pointer; }
.pxv-bar { position: absolute; left: 0; top: 0; height: 3px; width: 0; background: #4af; transition: opacity .6s; }
.pxv-status { position: absolute; left: 8px; top: 8px; padding: 3px 8px; border-radius: 4px; color: #fff;
  background: rgba(0, 0, 0, .55); font-size: 12px; transition: opacity .6s; pointer-events: none; }
.pxv-msg { position: absolute; left: 10%; right: 10%; top: 40%; padding: 12px 16px; border-radius: 6px;
  background: rgba(20, 20, 20, .85); color: #fff; text-align: center; display: none; }
.pxv-msg.pxv-error { border-left: 4px solid #e44; }
.pxv-msg button { margin-left: 10px; }
.pxv-notice { position: absolute; left: 8px; bottom: 8px; right: 120px; color: #ffd; font-size: 12px;
  text-shadow: 0 0 3px #000; display: none; }
.pxv-buttons { position: absolute; right: 8px; bottom: 8px; display: flex; gap: 4px; }
.pxv button { font: inherit; min-width: 32px; height: 32px; border: 1px solid #888; border-radius: 4px;
  background: rgba(20, 20, 20, .75); color: #fff; cursor: pointer; }
.pxv button:hover { background: rgba(60, 60, 60, .9); }
.pxv button:focus-visible { outline: 3px solid #4af; outline-offset: 1px; }
.pxv button[aria-pressed="true"] { background: #246; }`;

const MB = (n) => (n / 1e6).toFixed(n < 1e7 ? 2 : 1);

// Builds the frame in `container`; `label` is the accessible name of the view.
export function buildFrame(container, label = 'VR movie') {
  if (!document.getElementById('pxv-style')) {
    const s = document.createElement('style');
    s.id = 'pxv-style';
    s.textContent = STYLE;
    document.head.append(s);
  }
  const el = (tag, className, attrs = {}) => {
    const e = document.createElement(tag);
    if (className) e.className = className;
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    return e;
  };
  const frame = el('div', 'pxv');
  frame.style.width = frame.style.height = '100%';
  const canvas = el('canvas', '', {
    tabindex: '0',
    role: 'application',
    'aria-label': label,
    'aria-roledescription': 'VR movie viewer',
    'aria-keyshortcuts': 'ArrowLeft ArrowRight ArrowUp ArrowDown + -',
  });
  const bar = el('div', 'pxv-bar');
  const status = el('div', 'pxv-status', { role: 'status', 'aria-live': 'polite' });
  status.textContent = 'Loading…';
  const message = el('div', 'pxv-msg', { role: 'alert' });
  const notice = el('div', 'pxv-notice');
  const buttons = el('div', 'pxv-buttons', { role: 'toolbar', 'aria-label': 'View controls' });
  frame.append(canvas, bar, status, message, notice, buttons);
  container.replaceChildren(frame);
  let stage = '',
    bytes = '';
  const showStatus = () => {
    status.textContent = `${stage === 'complete' ? 'Complete' : 'Loading…'} ${bytes}${stage && stage !== 'complete' ? ` · ${stage} shown` : ''}`;
  };
  return {
    frame,
    canvas,
    toolbar: buttons,
    progress(received, needed) {
      const of = Math.max(needed, received);
      bytes = of ? `${MB(received)} / ${MB(of)} MB` : `${MB(received)} MB`;
      bar.style.width = of ? `${(100 * Math.min(received, of)) / of}%` : '0';
      bar.style.opacity = of && received >= of ? '0' : '1';
      if (stage !== 'complete') showStatus();
    },
    // What is shown: 'preview', 'default view', 'complete'.
    stage(name) {
      stage = name;
      showStatus();
      if (name !== 'complete') status.style.opacity = '1'; // shown again for another node of a tour
      if (name === 'complete') {
        bar.style.opacity = '0';
        setTimeout(() => stage === 'complete' && (status.style.opacity = '0'), 1500);
      }
    },
    error(text) {
      message.replaceChildren(text);
      message.classList.add('pxv-error');
      message.style.display = 'block';
      status.style.opacity = '0';
    },
    // A stalled server: the message with a retry button, until bytes come again.
    stalled(on, text, retry) {
      if (!on) {
        if (!message.classList.contains('pxv-error')) message.style.display = 'none';
        return;
      }
      const button = el('button', 'pxv-retry', { type: 'button' });
      button.textContent = 'Retry';
      button.addEventListener('click', retry);
      message.replaceChildren(text, button);
      message.style.display = 'block';
    },
    notice(text) {
      notice.textContent = text;
      notice.style.display = 'block';
    },
    // Adds a button: { name, label, text, onPress, toggle }.
    button({ name, label, text, onPress, toggle = false }) {
      const b = el('button', `pxv-${name}`, { type: 'button', 'aria-label': label, title: label });
      b.textContent = text;
      if (toggle) b.setAttribute('aria-pressed', 'false');
      b.addEventListener('click', () => onPress(b));
      buttons.append(b);
      return b;
    },
  };
}
