#pragma once

// The scripts the preview web view runs on command in the page it shows: fill,
// click, hover, inspect, snapshot, screenshot and colour scheme. They run in the
// tools' isolated script world; the three that answer hand their message to that
// world's `__talvu_send`, which carries it over the tools' own connection to the
// developer-tools bridge.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace talvu::preview {

// The text's JSON string literal (quotes included); also a valid string literal of
// the page's script language, so the script sees exactly the text.
std::string js_string_literal(std::string_view text);

// Replaces each placeholder of `tmpl` with its value in a single left-to-right pass:
// text that was put in is never searched again, so a value that happens to contain
// another placeholder's name stays as it is.
std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> values);

std::string fill_script(std::string_view selector, std::string_view value);
std::string click_script(std::string_view selector);
std::string hover_script(std::string_view selector);
std::string inspect_script(std::string_view selector);
std::string color_scheme_script(std::string_view scheme);
const std::string& snapshot_script();
const std::string& screenshot_script();

}  // namespace talvu::preview
