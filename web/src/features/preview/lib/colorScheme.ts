// The engine takes the page's preferred colour scheme from the whole desktop, not
// per view, so the preview's scheme switch answers the page's own questions about
// it: the style rules and media-query lists that ask for a scheme are rewritten to
// the chosen one. Like the engine's own scheme, it lasts until the page reloads.

const SCHEME_QUERY = String.raw`\(\s*prefers-color-scheme\s*:\s*(light|dark)\s*\)`;

export function emulationScript(scheme: 'light' | 'dark'): string {
  return `(function () {
  var re = new RegExp(${JSON.stringify(SCHEME_QUERY)}, 'gi');
  function rewrite(media, scheme) {
    return media.replace(re, function (_m, asked) {
      return asked.toLowerCase() === scheme ? '(min-width: 0px)' : '(max-width: 0px) and (min-width: 1px)';
    });
  }
  var state = window.__talvuScheme;
  if (!state) {
    var original = window.matchMedia;
    // The rules are held here with their own media text: a rewritten rule no longer
    // names a scheme, and holding it keeps the same rule object for the next switch.
    state = window.__talvuScheme = { scheme: null, rules: [] };
    window.matchMedia = function (query) {
      return original.call(window, state.scheme ? rewrite(String(query), state.scheme) : query);
    };
  }
  state.scheme = ${JSON.stringify(scheme)};
  function walk(rules) {
    for (var i = 0; i < rules.length; i++) {
      var r = rules[i];
      if (r.media && r.cssRules && /prefers-color-scheme/i.test(r.media.mediaText))
        state.rules.push({ rule: r, media: r.media.mediaText });
      if (r.cssRules) walk(r.cssRules);
    }
  }
  for (var i = 0; i < document.styleSheets.length; i++) {
    try { walk(document.styleSheets[i].cssRules); } catch (e) {}
  }
  for (var j = 0; j < state.rules.length; j++) state.rules[j].rule.media.mediaText = rewrite(state.rules[j].media, state.scheme);
})();`;
}
