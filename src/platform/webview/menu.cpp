#include "platform/webview/menu.hpp"

#include <cctype>

namespace talvu::webview {

const char* standard_item_id(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::About: return "about";
    case MenuItemKind::Hide: return "hide";
    case MenuItemKind::HideOthers: return "hide-others";
    case MenuItemKind::ShowAll: return "show-all";
    case MenuItemKind::Quit: return "quit";
    case MenuItemKind::Undo: return "undo";
    case MenuItemKind::Redo: return "redo";
    case MenuItemKind::Cut: return "cut";
    case MenuItemKind::Copy: return "copy";
    case MenuItemKind::Paste: return "paste";
    case MenuItemKind::SelectAll: return "select-all";
    default: return "";
  }
}

std::string gtk_accelerator(const std::string& accelerator) {
  std::string out;
  std::string rest = accelerator;
  while (true) {
    auto plus = rest.find('+', 1);
    if (plus == std::string::npos) break;
    std::string mod = rest.substr(0, plus);
    rest = rest.substr(plus + 1);
    if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control") out += "<Control>";
    else if (mod == "Shift") out += "<Shift>";
    else if (mod == "Alt" || mod == "Option") out += "<Alt>";
    else if (mod == "Super" || mod == "Cmd" || mod == "Command") out += "<Super>";
    else return {};
  }
  if (rest == ",") return out + "comma";
  if (rest == ".") return out + "period";
  if (rest.size() == 1) return out + static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
  return out + rest;
}

}  // namespace talvu::webview
