/*
 * Words the readers' type errors and finds a record's fields in either of its two forms.
 * `RecordReader::open` settles the form once and keeps a pointer to the value, so the value must
 * outlive the reader. `lookup` answers a null pointer only for an absent field; a JSON null counts
 * as present and goes to the field's own reader.
 */
#include "core/json_reader.hpp"

#include "core/json_limits.hpp"

#include <cmath>
#include <cstdio>

namespace talvu {

namespace {

std::string format_float(double d) {
  // Whole numbers keep a decimal so they still read as floating point: 3 gives "3.0". From 1e16 up
  // the loop below gives "1e+16".
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
  }
  char buf[64];
  // The fallback for a value that never compares equal to its own text, such as NaN. For 0.25 the
  // loop rejects "0.2" and returns "0.25".
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // Shortest text that reads back as the same number.
  for (int prec = 1; prec <= 17; ++prec) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%.*g", prec, d);
    if (std::strtod(tmp, nullptr) == d) return tmp;
  }
  return buf;
}

}  // namespace

std::string describe_unexpected(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_float(j.get<double>()) + "`";
    // Dumping adds the quotes and escapes the content.
    case json::value_t::string: return "string " + dump_json(j);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unit value";
  }
}

std::string invalid_type(const json& j, std::string_view expected) {
  return "invalid type: " + describe_unexpected(j) + ", expected " + std::string(expected);
}

Result<RecordReader> RecordReader::open(const json& j, std::string_view name,
                                        std::initializer_list<std::string_view> fields) {
  RecordReader r;
  r.name_ = std::string(name);
  // Copies the views, not the text, so the field names must outlive the reader; literals do.
  r.fields_.assign(fields.begin(), fields.end());
  r.j_ = &j;
  if (j.is_object()) {
    // Only declared fields are checked; a repeated unknown key is ignored like any other unknown
    // key.
    for (std::string_view f : fields)
      if (has_duplicate_key(j, f)) return err("duplicate field `" + std::string(f) + "`");
    return r;
  }
  if (j.is_array()) {
    r.array_ = true;
    // A shorter array is let through, since the fields it lacks may be optional. With four fields,
    // five elements fail here, while three fail only when a required fourth is read.
    if (j.size() > fields.size())
      return err("invalid length " + std::to_string(j.size()) + ", expected fewer elements in array");
    return r;
  }
  return err(invalid_type(j, "struct " + r.name_));
}

// `i` must be an index into the field list given to `open`.
const json* RecordReader::lookup(std::size_t i) const {
  if (array_) return i < j_->size() ? &(*j_)[i] : nullptr;
  auto it = j_->find(fields_[i]);
  if (it == j_->end()) return nullptr;
  return &*it;
}

std::string RecordReader::invalid_length() const {
  return "invalid length " + std::to_string(j_->size()) + ", expected struct " + name_ + " with " +
         std::to_string(fields_.size()) + " elements";
}

}  // namespace talvu
