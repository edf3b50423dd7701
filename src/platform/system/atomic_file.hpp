#pragma once

// Replacing a file so that a reader (or a crash) sees the old content or the new,
// never a part: the new content goes to a temporary file beside the target, is
// flushed, and is renamed over it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "platform/system/fd.hpp"

namespace talvu::sys {

// A new file beside the one it will replace. Dropped before commit(), it is removed.
class TempFile {
 public:
  // Creates exactly `path`, failing with EEXIST when something is there; the mode is
  // 0666 less the creation mask, as any newly created file. Fails with the error number.
  static Result<TempFile, int> create(std::string path);
  // Creates a file of a name no other has: `path_template` ends in "XXXXXX", which
  // is replaced; the mode is 0600. Fails with the error number.
  static Result<TempFile, int> create_unique(std::string path_template);

  TempFile(TempFile&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})), committed_(other.committed_) {}
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile() { discard(); }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Writes all of `data`; the error number, or 0.
  int write(std::string_view data) { return write_all(fd_.get(), data); }

  // Flushes the file, renames it over `target`, closes it and flushes the folder so
  // the rename itself survives a crash. Returns 0, or the error number of the step
  // that failed (the folder's flush cannot fail it: the content is in place by then).
  // After a failed flush or rename the temporary file is removed.
  int commit(const std::string& target);

  // Closes and removes the file unless it was committed.
  void discard();

 private:
  TempFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Fd fd_;
  std::string path_;
  bool committed_ = false;
};

// Flushes the folder `dir` ("." when empty), so a rename in it is durable.
void sync_folder(const std::string& dir);

// Writes `bytes` to a new file beside `target` and renames it over it. The new file
// gets `mode` (permission bits) when given, 0600 otherwise. Fails with a message
// that names the step and the system's reason.
Status<> replace_file(const std::string& target, std::string_view bytes, std::optional<mode_t> mode);

}  // namespace talvu::sys
