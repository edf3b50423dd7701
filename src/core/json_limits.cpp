/*
 * Measures JSON nesting and parses outside text into a value that remembers its repeated keys.
 * `parse_untrusted_json` counts brackets in the raw text first, then lets the library's parser
 * drive a reader that builds the value. The notes it leaves are ordinary object members, so
 * iteration and serialising see them until `drop_duplicate_notes` takes them out.
 */
#include "core/json_limits.hpp"

#include <unordered_set>
#include <vector>

namespace talvu {

namespace {

// Builds the value like the library's own reader (a repeated key's later value
// wins) and lists the repeated keys of each object under `kDuplicateKeys`. The
// parser calls these members by name, so hiding the base's is enough.
class DuplicateNotingReader : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  // The `false` keeps the base from throwing on a syntax error; it records the error instead, for
  // `is_errored()`.
  explicit DuplicateNotingReader(json& out) : Base(out, false) {}

  bool start_object(std::size_t n) {
    objects_.emplace_back();
    return Base::start_object(n);
  }
  bool end_object() {
    Object& o = objects_.back();
    // Written while the object is still open, through the base's members so that the marker is not
    // itself counted as a key. `{"a":1,"a":2}` ends up with `a` as 2 and a note listing "a".
    if (!o.repeated.empty()) {
      std::string marker(kDuplicateKeys);
      Base::key(marker);
      Base::start_array(o.repeated.size());
      for (auto& k : o.repeated) Base::string(k);
      Base::end_array();
    }
    objects_.pop_back();
    return Base::end_object();
  }
  bool key(std::string& k) {
    Object& o = objects_.back();
    if (!o.seen.insert(k).second) o.repeated.push_back(k);
    return Base::key(k);
  }

 private:
  struct Object {
    std::unordered_set<std::string> seen;
    std::vector<std::string> repeated;
  };
  // One entry per object still open, innermost last, so equal keys at different levels do not
  // count as repeats.
  std::vector<Object> objects_;
};

template <class J>
bool value_too_deep(const J& value, int limit) {
  // Most values crossing the bridge (a terminal's output, say) are flat: no walk.
  if (!value.is_structured()) return false;
  bool nested = false;
  for (const auto& child : value)
    if (child.is_structured()) {
      nested = true;
      break;
    }
  // A container without nested containers has depth 1.
  if (!nested) return limit < 1;
  struct Frame {
    const J* node;
    int depth;
  };
  // The outermost container counts as level 1, matching the bracket count on text: `[[1]]` reaches
  // 2, so it passes a limit of 2 and fails a limit of 1.
  std::vector<Frame> stack{{&value, value.is_structured() ? 1 : 0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.depth > limit) return true;
    if (!f.node->is_structured()) continue;
    for (const auto& child : *f.node)
      if (child.is_structured()) stack.push_back({&child, f.depth + 1});
  }
  return false;
}

}  // namespace

std::string json_too_deep_error() {
  return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels is not accepted";
}

bool json_text_too_deep(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is: in `\"` the quote does not end
      // the string, in `\\"` it does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') --depth;
  }
  return false;
}

bool json_value_too_deep(const json& value, int limit) { return value_too_deep(value, limit); }
bool json_value_too_deep(const Json& value, int limit) { return value_too_deep(value, limit); }

bool has_duplicate_key(const json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(std::string(kDuplicateKeys));
  if (it == object.end() || !it->is_array()) return false;
  for (const auto& k : *it)
    if (k.is_string() && k.get_ref<const std::string&>() == key) return true;
  return false;
}

void drop_duplicate_notes(json& value) {
  std::vector<json*> stack{&value};
  while (!stack.empty()) {
    json* node = stack.back();
    stack.pop_back();
    // Erased before the children are pushed: the note is itself an array, and a pointer to it on
    // the stack would dangle.
    if (node->is_object()) node->erase(std::string(kDuplicateKeys));
    if (node->is_structured())
      for (auto& child : *node)
        if (child.is_structured()) stack.push_back(&child);
  }
}

Result<json> parse_untrusted_json(std::string_view text) {
  if (json_text_too_deep(text)) return err(json_too_deep_error());
  json out;
  DuplicateNotingReader reader(out);
  bool ok = false;
  try {
    // The last argument makes the parse strict: text left after the first value, as in `1 2`, is
    // an error.
    ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  } catch (const json::exception& e) {
    return err(std::string(e.what()));
  }
  if (!ok || reader.is_errored()) return err(std::string("invalid JSON"));
  return out;
}

}  // namespace talvu
