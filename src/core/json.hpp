#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace talvu {

// Arguments from the page are read as plain `json`. Replies and event payloads are
// `Json` (insertion-ordered): objects built on the spot are first built as `json`,
// whose keys sort in byte order, and typed records are written field by field in
// declaration order.
using json = nlohmann::json;
using Json = nlohmann::ordered_json;

// Converts a byte-order object (or any json value) into the wire type, keeping the
// sorted key order.
inline Json to_wire(const json& j) { return Json(j); }

// Serialises for the page. Text that is not valid UTF-8 is replaced with U+FFFD,
// never thrown on.
inline std::string dump_json(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
inline std::string dump_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace talvu
