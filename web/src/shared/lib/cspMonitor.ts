// Records every content-security-policy violation of the page, so that a refused
// script or style element is noticed (the console line alone is easy to miss).
export interface CspViolation {
  directive: string;
  blockedURI: string;
  sample: string;
}

declare global {
  interface Window {
    __TALVU_CSP_VIOLATIONS__?: CspViolation[];
  }
}

if (typeof document !== 'undefined' && !window.__TALVU_CSP_VIOLATIONS__) {
  const seen: CspViolation[] = [];
  window.__TALVU_CSP_VIOLATIONS__ = seen;
  document.addEventListener('securitypolicyviolation', (e) => {
    const v = { directive: e.effectiveDirective || e.violatedDirective, blockedURI: e.blockedURI, sample: e.sample };
    seen.push(v);
    console.warn('[CSP] refused:', v.directive, v.blockedURI || v.sample);
  });
}

export {};
