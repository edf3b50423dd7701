// Inspect mode in the previewed page: the element under the pointer is outlined,
// and a click marks it instead of acting on it. The page is then asked about the
// marked element through the inspect command, whose answer is the only message
// the previewed page can send back; until a click, that answer is empty.
import { preview } from '@/shared/lib/bridge';
import type { InspectResult } from '@/shared/lib/types';

export const PICK_ATTRIBUTE = 'data-talvu-inspect';
const POLL_MS = 300;

/** The script that arms the picker in the page (again after each page load). */
export function armScript(nonce: string): string {
  const n = JSON.stringify(nonce);
  const attr = JSON.stringify(PICK_ATTRIBUTE);
  return `(function () {
  var nonce = ${n}, attr = ${attr};
  var p = window.__talvuPicker;
  if (p && p.nonce === nonce) return;
  if (p) p.stop();
  var box = document.createElement('div');
  box.style.cssText = 'position:fixed;pointer-events:none;z-index:2147483647;border:2px solid #e8a44a;' +
    'background:rgba(232,164,74,0.12);display:none;box-sizing:border-box';
  function over(e) {
    var r = e.target.getBoundingClientRect();
    box.style.display = 'block';
    box.style.left = r.left + 'px'; box.style.top = r.top + 'px';
    box.style.width = r.width + 'px'; box.style.height = r.height + 'px';
  }
  function swallow(e) { e.preventDefault(); e.stopPropagation(); }
  function click(e) {
    swallow(e);
    var old = document.querySelectorAll('[' + attr + ']');
    for (var i = 0; i < old.length; i++) old[i].removeAttribute(attr);
    e.target.setAttribute(attr, nonce);
  }
  function stop() {
    removeEventListener('mouseover', over, true);
    removeEventListener('click', click, true);
    removeEventListener('mousedown', swallow, true);
    removeEventListener('mouseup', swallow, true);
    box.remove();
    var old = document.querySelectorAll('[' + attr + ']');
    for (var i = 0; i < old.length; i++) old[i].removeAttribute(attr);
    if (window.__talvuPicker && window.__talvuPicker.nonce === nonce) delete window.__talvuPicker;
  }
  addEventListener('mouseover', over, true);
  addEventListener('click', click, true);
  addEventListener('mousedown', swallow, true);
  addEventListener('mouseup', swallow, true);
  document.documentElement.appendChild(box);
  window.__talvuPicker = { nonce: nonce, stop: stop };
})();`;
}

export const DISARM_SCRIPT = 'window.__talvuPicker && window.__talvuPicker.stop();';

/** Clears the mark so that the next click is news. */
export function unmarkScript(nonce: string): string {
  return `(function () { var el = document.querySelector(${JSON.stringify(`[${PICK_ATTRIBUTE}="${nonce}"]`)});
  if (el) el.removeAttribute(${JSON.stringify(PICK_ATTRIBUTE)}); })();`;
}

/**
 * Arms the picker and waits for clicks; every picked element's answer goes to
 * `onPick`. Returns the stop function, which disarms the picker.
 */
export function startPicking(onPick: (result: InspectResult) => void): () => void {
  const nonce = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const selector = `[${PICK_ATTRIBUTE}="${nonce}"]`;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const round = async () => {
    timer = null;
    try {
      // Re-armed every round: a reload or a navigation loses it.
      await preview.executeJs(armScript(nonce));
      const answer = await preview.inspect(selector);
      if (stopped) return;
      if (answer) {
        await preview.executeJs(unmarkScript(nonce));
        onPick(answer);
      }
    } catch {
      // No view yet or any more: the next round tries again.
    }
    if (!stopped) timer = setTimeout(round, POLL_MS);
  };
  void round();
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    preview.executeJs(DISARM_SCRIPT).catch(() => {});
  };
}
