#pragma once

#include <memory>
#include <utility>

#include "core/poisoning_mutex.hpp"
#include "core/child_view.hpp"
#include "core/result.hpp"

namespace talvu::academy {

// The academy web view inside the main window; absent until the page opens it.
//
// Every academy command holds the lock to its reply. A command that is left by an
// exception while holding it poisons the state, and from then on every academy
// command answers "poisoned lock: another task failed inside".
class AcademyState {
 public:
  class Guard {
   public:
    std::shared_ptr<ChildView>& view() { return state_->view_; }

   private:
    friend class AcademyState;
    Guard(AcademyState& s, PoisoningMutex::Guard held) : state_(&s), held_(std::move(held)) {}
    AcademyState* state_;
    PoisoningMutex::Guard held_;
  };

  Result<Guard> lock() { return Guard(*this, TRY(mu_.lock())); }
  bool poisoned() const { return mu_.poisoned(); }

 private:
  PoisoningMutex mu_;
  std::shared_ptr<ChildView> view_;
};

}  // namespace talvu::academy
