// The viewer's visible parts around the canvas: a thin progress bar, a
// message panel for errors, and a notice line.
const STYLE = `
.pxv { position: relative; overflow: hidden; background: #000; font: 14px system-ui, sans-serif; }
.pxv canvas { display: block; width: 100%; height: 100%; cursor: grab; outline: none; }
.pxv canvas.pxv-hot { cursor: pointer; }
.pxv-bar { position: absolute; left: 0; top: 0; height: 3px; width: 0; background: #4af; transition: opacity .6s; }
.pxv-msg { position: absolute; left: 10%; right: 10%; top: 40%; padding: 12px 16px; border-radius: 6px;
  background: rgba(20, 20, 20, .85); color: #fff; text-align: center; display: none; }
.pxv-msg.pxv-error { border-left: 4px solid #e44; }
.pxv-notice { position: absolute; left: 8px; bottom: 8px; right: 8px; color: #ffd; font-size: 12px;
  text-shadow: 0 0 3px #000; display: none; }`;

export function buildFrame(container) {
  if (!document.getElementById('pxv-style')) {
    const s = document.createElement('style');
    s.id = 'pxv-style';
    s.textContent = STYLE;
    document.head.append(s);
  }
  const frame = document.createElement('div');
  frame.className = 'pxv';
  frame.style.width = frame.style.height = '100%';
  const canvas = document.createElement('canvas');
  const bar = document.createElement('div');
  bar.className = 'pxv-bar';
  const message = document.createElement('div');
  message.className = 'pxv-msg';
  message.setAttribute('role', 'alert');
  const notice = document.createElement('div');
  notice.className = 'pxv-notice';
  frame.append(canvas, bar, message, notice);
  container.replaceChildren(frame);
  return {
    frame,
    canvas,
    progress(received, total) {
      bar.style.width = total ? `${(100 * Math.min(received, total)) / total}%` : '0';
      bar.style.opacity = total && received >= total ? '0' : '1';
    },
    error(text) {
      message.textContent = text;
      message.classList.add('pxv-error');
      message.style.display = 'block';
    },
    notice(text) {
      notice.textContent = text;
      notice.style.display = 'block';
    },
  };
}
