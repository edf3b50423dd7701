import { setNonce } from 'get-nonce';

// The page's policy allows run-time <style> elements only with the nonce the
// shell put on the page's own style element for this load. Libraries that create
// style elements read it from here.
let cached: string | undefined;

export function styleNonce(): string | undefined {
  if (cached !== undefined) return cached || undefined;
  const el = typeof document === 'undefined' ? null : document.querySelector<HTMLStyleElement>('style[nonce]');
  // Browsers hide the attribute once the page has loaded; the property keeps it.
  cached = el ? el.nonce || el.getAttribute('nonce') || '' : '';
  return cached || undefined;
}

/** Hands the nonce to the style singleton used by the dialog's scroll lock. */
export function installStyleNonce(): void {
  const nonce = styleNonce();
  if (nonce) setNonce(nonce);
}
