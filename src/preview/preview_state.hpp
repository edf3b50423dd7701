#pragma once

#include <memory>

#include "core/child_view.hpp"
#include "core/locked.hpp"

namespace talvu::preview {

class DevToolsBridge;

// The preview web view inside the main window and its developer-tools bridge: both
// absent until the page first navigates the preview, set together by the first
// successful navigation and taken out together by destroy.
struct PreviewSlots {
  std::shared_ptr<ChildView> view;
  std::shared_ptr<DevToolsBridge> bridge;
};

// Every preview command holds the lock for its whole run. A command that is left by
// an exception while holding it poisons the state, and from then on every preview
// command answers "poisoned lock: another task failed inside".
using PreviewState = Locked<PreviewSlots>;

}  // namespace talvu::preview
