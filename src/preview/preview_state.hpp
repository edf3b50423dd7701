#pragma once

#include <mutex>

namespace talvu::preview {

// The preview web view inside the main window and its developer-tools bridge; both
// absent until the page first navigates the preview.
class PreviewState {
 public:
  std::mutex& mutex() { return mu_; }

 private:
  std::mutex mu_;
};

}  // namespace talvu::preview
