/*
 * Builds the JavaScript that preview commands run in the page. Templates carry the bare tokens
 * __SEL__ and __VAL__; a builder turns its arguments into quoted literals and splices them in with
 * fill_placeholders, so a template must not put quotes around a token. Snapshot and screenshot
 * take no arguments and are handed out as fixed strings. The scripts that answer do so through
 * window.__talvu_send, with the `type` strings that read_agent_message matches, so both sides must
 * change together.
 */
#include "preview/scripts.hpp"

#include "core/json.hpp"

namespace talvu::preview {

namespace {

// Placeholders stand where the script expects a text value.
constexpr std::string_view kFill = R"JS((function () {
  var el = document.querySelector(__SEL__);
  if (!el) return;
  el.value = __VAL__;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
})();)JS";

// A selector that matches nothing does nothing and sends no answer, as in the fill and hover
// scripts.
constexpr std::string_view kClick = R"JS((function () {
  var el = document.querySelector(__SEL__);
  if (el) el.click();
})();)JS";

// The synthetic event runs the page's mouseover listeners, but it does not switch on CSS :hover
// styles.
constexpr std::string_view kHover = R"JS((function () {
  var el = document.querySelector(__SEL__);
  if (el) el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
})();)JS";

// Answers with null when nothing matches, so the requester still gets an event. On SVG elements
// `className` is an object rather than a string, hence the detour through the class attribute. The
// box is relative to the viewport, not to the document.
constexpr std::string_view kInspect = R"JS((function () {
  var el = document.querySelector(__SEL__);
  if (!el) {
    window.__talvu_send({ type: 'inspect-result', data: null });
    return;
  }
  var rect = el.getBoundingClientRect();
  var style = window.getComputedStyle(el);
  var names = ['color', 'background-color', 'font-size', 'font-family', 'padding', 'margin', 'border',
    'display', 'position', 'width', 'height'];
  var styles = {};
  for (var i = 0; i < names.length; i++) styles[names[i]] = style.getPropertyValue(names[i]) || '';
  var cls = typeof el.className === 'string' ? el.className : el.getAttribute('class');
  window.__talvu_send({ type: 'inspect-result', data: {
    tagName: el.tagName.toLowerCase(),
    id: el.id || null,
    className: cls || null,
    textContent: (el.textContent || '').slice(0, 500),
    boundingBox: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    computedStyles: styles
  } });
})();)JS";

// The body has depth 0 and nodes down to depth 10 are kept. An element at depth 10 loses its
// children and carries up to 200 characters of their text instead. Each level costs two levels of
// JSON, an object and its `children` array: with the message around it, depth 10 reaches 2 + 2 *
// 10 + 1 = 23, which has to stay within kMaxMessageDepth. text() drops properties that are not
// strings, such as the `href` object of an SVG link.
constexpr std::string_view kSnapshot = R"JS((function () {
  function text(v) { return typeof v === 'string' && v !== '' ? v : null; }
  function walk(node, depth) {
    if (depth > 10) return null;
    if (node.nodeType === 3) {
      var t = node.textContent.trim();
      if (!t) return null;
      return { tag: '#text', role: null, text: t, children: [] };
    }
    if (node.nodeType !== 1) return null;
    var tag = node.tagName.toLowerCase();
    if (tag === 'script' || tag === 'style' || tag === 'noscript') return null;
    var out = { tag: tag, role: node.getAttribute('role') || null, text: null, children: [] };
    if (node.id) out.id = node.id;
    var aria = node.getAttribute('aria-label');
    if (aria) out.ariaLabel = aria;
    if (text(node.href)) out.href = node.href;
    if (text(node.src)) out.src = node.src;
    if (text(node.type)) out.type = node.type;
    if (text(node.name)) out.name = node.name;
    if ('value' in node && node.value !== undefined && node.value !== null && String(node.value) !== '')
      out.value = String(node.value);
    for (var c = node.firstChild; c; c = c.nextSibling) {
      var kept = walk(c, depth + 1);
      if (kept) out.children.push(kept);
    }
    if (out.children.length === 0) out.text = (node.textContent || '').trim().slice(0, 200) || null;
    return out;
  }
  window.__talvu_send({ type: 'snapshot-result', data: walk(document.body, 0) });
})();)JS";

// Draws the document into an SVG image and that onto a canvas. Where the engine
// refuses to export the canvas, the answer says so and the native side captures
// the view instead.
constexpr std::string_view kScreenshot = R"JS((function () {
  var send = window.__talvu_send;
  function answer(data, tainted) {
    var msg = { type: 'screenshot-result', data: data };
    if (tainted) msg.tainted = true;
    send(msg);
  }
  try {
    var root = document.documentElement;
    var xml = new XMLSerializer().serializeToString(root);
    var w = root.scrollWidth, h = root.scrollHeight;
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="' + w + '" height="' + h + '">' +
      '<foreignObject width="100%" height="100%">' +
      '<html xmlns="http://www.w3.org/1999/xhtml">' + xml + '</html></foreignObject></svg>';
    var url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
    var img = new Image();
    img.onload = function () {
      var png;
      try {
        var canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        canvas.getContext('2d').drawImage(img, 0, 0);
        URL.revokeObjectURL(url);
        png = canvas.toDataURL('image/png');
      } catch (e) {
        answer(null, true);
        return;
      }
      if (typeof png === 'string' && png.indexOf('data:image/png;base64,') === 0) answer(png, false);
      else answer(null, true);
    };
    img.onerror = function () {
      URL.revokeObjectURL(url);
      answer(null, false);
    };
    img.src = url;
  } catch (e) {
    answer(null, false);
  }
})();)JS";

// Sets the scheme both as a style on the root element and in the meta tag. An existing tag is
// reused, so repeated calls do not pile up tags.
constexpr std::string_view kColorScheme = R"JS((function () {
  var scheme = __VAL__;
  document.documentElement.style.setProperty('color-scheme', scheme);
  var meta = document.querySelector('meta[name="color-scheme"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.setAttribute('name', 'color-scheme');
    document.head.appendChild(meta);
  }
  meta.setAttribute('content', scheme);
})();)JS";

}  // namespace

// Keeps a selector from breaking out of its place in the script: a[title="x"] becomes
// "a[title=\"x\"]", outer quotes included.
std::string js_string_literal(std::string_view text) {
  // Invalid UTF-8 cannot come from the page's JSON arguments; should it ever, it is
  // replaced rather than thrown on.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// With the template f(__SEL__, __VAL__), __SEL__ given as "__VAL__" in quotes and __VAL__ as 1,
// the match at index 2 copies the value and moves on to index 9; the token at index 11 then
// becomes 1. The result is f("__VAL__", 1), with the inserted text untouched.
std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t i = 0;
  while (i < tmpl.size()) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      // An empty name would match everywhere and advance by nothing, so the loop would never end.
      // Near the end of the template compare() looks at the shorter remainder and simply finds no
      // match. If one name begins with another, the earlier in the list wins.
      if (!name.empty() && tmpl.compare(i, name.size(), name) == 0) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += tmpl[i++];
  }
  return out;
}

std::string fill_script(std::string_view selector, std::string_view value) {
  // The literals are temporaries that the list merely views. They last until the call returns,
  // which is enough because the result is a string of its own.
  return fill_placeholders(kFill, {{"__SEL__", js_string_literal(selector)}, {"__VAL__", js_string_literal(value)}});
}

std::string click_script(std::string_view selector) {
  return fill_placeholders(kClick, {{"__SEL__", js_string_literal(selector)}});
}

std::string hover_script(std::string_view selector) {
  return fill_placeholders(kHover, {{"__SEL__", js_string_literal(selector)}});
}

std::string inspect_script(std::string_view selector) {
  return fill_placeholders(kInspect, {{"__SEL__", js_string_literal(selector)}});
}

std::string color_scheme_script(std::string_view scheme) {
  return fill_placeholders(kColorScheme, {{"__VAL__", js_string_literal(scheme)}});
}

// The local static is built once, on first use, even with several threads calling, and the
// reference stays valid until the program exits.
const std::string& snapshot_script() {
  static const std::string s(kSnapshot);
  return s;
}

// The script tells two failures apart. An exception while drawing or exporting, or a result that
// is not a PNG URL, is sent as tainted and leads to the native capture: a canvas of zero width
// exports "data:,", for example. A failure to serialize the page or load the image is sent as a
// plain null.
const std::string& screenshot_script() {
  static const std::string s(kScreenshot);
  return s;
}

}  // namespace talvu::preview
