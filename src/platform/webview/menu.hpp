#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvu::webview {

// What a menu entry is. Standard entries do their usual job (the Edit ones act on
// the focused web view) and are reported to the handler under their own ids.
enum class MenuItemKind {
  Normal,
  Separator,
  About,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
};

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Normal;
  std::string id;           // normal items; standard items get their own
  std::string label;        // normal items; standard items get the usual text
  std::string accelerator;  // "CmdOrCtrl+," and the like; normal items only
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

using MenuHandler = std::function<void(const std::string& id)>;

// The standard item's id as the handler sees it ("about", "quit", "copy", ...).
const char* standard_item_id(MenuItemKind kind);
// GTK accelerator syntax for "CmdOrCtrl+,"; empty when it cannot be mapped.
std::string gtk_accelerator(const std::string& accelerator);

}  // namespace talvu::webview
