#pragma once

#include <memory>
#include <utility>

#include "core/poisoning_mutex.hpp"
#include "core/child_view.hpp"
#include "core/result.hpp"

namespace talvu::preview {

class DevToolsBridge;

// The preview web view inside the main window and its developer-tools bridge: both
// absent until the page first navigates the preview, set together by the first
// successful navigation and taken out together by destroy.
//
// Every preview command holds the lock for its whole run. A command that is left by
// an exception while holding it poisons the state, and from then on every preview
// command answers "poisoned lock: another task failed inside".
class PreviewState {
 public:
  class Guard {
   public:
    std::shared_ptr<ChildView>& view() { return state_->view_; }
    std::shared_ptr<DevToolsBridge>& bridge() { return state_->bridge_; }

   private:
    friend class PreviewState;
    Guard(PreviewState& state, PoisoningMutex::Guard held) : state_(&state), held_(std::move(held)) {}
    PreviewState* state_;
    PoisoningMutex::Guard held_;
  };

  Result<Guard> lock() { return Guard(*this, TRY(mu_.lock())); }
  bool poisoned() const { return mu_.poisoned(); }

 private:
  PoisoningMutex mu_;
  std::shared_ptr<ChildView> view_;
  std::shared_ptr<DevToolsBridge> bridge_;
};

}  // namespace talvu::preview
