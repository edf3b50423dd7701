#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvu::config {

// Who may call an add-on operation: pages served from the app's own assets in one of
// the listed windows.
struct Grant {
  std::vector<std::string> windows;
};

// The fixed list of add-on operations the app's own pages may call, keyed by
// "<add-on>|<operation>" ("window|show"). The program's own commands are not in it.
class PermissionList {
 public:
  static PermissionList standard();

  // Local pages only: a page loaded from the network may call no add-on operation.
  bool allows(std::string_view operation, std::string_view window_label, bool local_page) const;
  std::size_t size() const { return grants_.size(); }

 private:
  std::unordered_map<std::string, Grant> grants_;
};

}  // namespace talvu::config
