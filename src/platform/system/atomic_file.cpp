/*
 * Replaces a file by writing a temporary one in the same folder and renaming it over the target,
 * so opening the target finds either the old contents or the new. replace_file runs the sequence
 * of create, write, optional mode and commit. The lower steps report errno values, which it turns
 * into messages.
 */
#include "platform/system/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/error.hpp"

namespace talvu::sys {

namespace {

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Result<TempFile, int> TempFile::create(std::string path) {
  if (path.find('\0') != std::string::npos) return Err{EINVAL};
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Err{errno};
  return TempFile(Fd(fd), std::move(path));
}

Result<TempFile, int> TempFile::create_unique(std::string path_template) {
  if (path_template.find('\0') != std::string::npos) return Err{EINVAL};
  // mkostemp fills in the X's in place, so path_template then holds the real name.
  int fd = ::mkostemp(path_template.data(), O_CLOEXEC);
  if (fd < 0) return Err{errno};
  return TempFile(Fd(fd), std::move(path_template));
}

int TempFile::commit(const std::string& target) {
  // Flushed before the rename, so a crash cannot leave the target naming unwritten data.
  if (::fsync(fd_.get()) != 0) {
    int e = errno;
    discard();
    return e;
  }
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    // Saved first because discard() makes calls that may change errno.
    int e = errno;
    discard();
    return e;
  }
  // The temporary name is gone now, so discard() must not unlink it.
  committed_ = true;
  if (int e = fd_.close_checked()) return e;
  sync_folder(folder_of(target));
  return 0;
}

void TempFile::discard() {
  fd_.reset();
  if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void sync_folder(const std::string& dir) {
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot flush a folder; the rename has happened all the same.
  if (d) ::fsync(d.get());
}

Status<> replace_file(const std::string& target, std::string_view bytes, std::optional<mode_t> mode) {
  std::string dir = folder_of(target);
  std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  if (name.empty()) return err("cannot replace " + target + ": not a file name");
  // rename cannot cross file systems, hence the same folder: "/etc/a" uses "/etc/.a.tmp-XXXXXX".
  auto tmp = TempFile::create_unique((dir == "/" ? "/" : dir + "/") + "." + name + ".tmp-XXXXXX");
  if (!tmp) return err("cannot write beside " + target + ": " + error_message(tmp.error()));
  if (int e = tmp->write(bytes)) return err("could not write " + target + ": " + error_message(e));
  // fchmod ignores the umask; without a mode, mkostemp's 0600 stays.
  if (mode && ::fchmod(tmp->fd(), *mode) != 0)
    return err("could not set the mode of " + target + ": " + error_message(errno));
  if (int e = tmp->commit(target)) return err("could not replace " + target + ": " + error_message(e));
  return {};
}

}  // namespace talvu::sys
