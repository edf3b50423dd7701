#pragma once

#include <mutex>

namespace talvu::academy {

// The academy web view inside the main window; absent until the page opens it.
class AcademyState {
 public:
  std::mutex& mutex() { return mu_; }

 private:
  std::mutex mu_;
};

}  // namespace talvu::academy
