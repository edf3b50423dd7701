#pragma once

#include <memory>

#include "core/child_view.hpp"
#include "core/locked.hpp"

namespace talvu::academy {

// The academy web view inside the main window; absent until the page opens it.
struct AcademyView {
  std::shared_ptr<ChildView> view;
};

// Every academy command holds the lock to its reply. A command that is left by an
// exception while holding it poisons the state, and from then on every academy
// command answers "poisoned lock: another task failed inside".
using AcademyState = Locked<AcademyView>;

}  // namespace talvu::academy
