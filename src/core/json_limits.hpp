#pragma once

// Bounds for JSON that crosses between the page, the native side and the files the
// native side keeps for the page. The serialiser, the copy and the destructor of a
// JSON value recurse once per nesting level, so deep input is refused before it is
// ever built, and values that would go out deeper than the limit are refused too.

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace talvu {

inline constexpr int kMaxJsonDepth = 256;

// The error every refusal of deep JSON carries.
std::string json_too_deep_error();

// Counts bracket nesting outside strings without building anything; true when it
// goes past `limit`.
bool json_text_too_deep(std::string_view text, int limit = kMaxJsonDepth);

// The same for a value already built (walked without recursion).
bool json_value_too_deep(const json& value, int limit = kMaxJsonDepth);
bool json_value_too_deep(const Json& value, int limit = kMaxJsonDepth);

// Parses JSON that came from outside: deeper than the limit is refused with
// `json_too_deep_error()`, a syntax error with "invalid JSON". A key given twice in
// an object keeps its later value, and the object lists such keys under
// `kDuplicateKeys` so that record readers can refuse them.
Result<json> parse_untrusted_json(std::string_view text);

// Begins with a NUL, which no field name the readers look for contains.
inline constexpr std::string_view kDuplicateKeys{"\0duplicate keys", 15};

// Was `key` given more than once in `object` (as parsed above)?
bool has_duplicate_key(const json& object, std::string_view key);

// Removes the notes of repeated keys from a value that is kept as it came (a
// stored value, say). Walks without recursion.
void drop_duplicate_notes(json& value);

}  // namespace talvu
