#include "filesystem/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/system/atomic_file.hpp"
#include "platform/system/error.hpp"
#include "platform/system/fd.hpp"
#include "platform/text/text.hpp"

namespace talvu::filesystem {

namespace {

using sys::Fd;

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Rust-style message for a path the system cannot take.
TalvuError nul_in_path() { return TalvuError::io_message("file name contained an unexpected NUL byte"); }

// Replaces the content of the file open as `fd` through that descriptor, so every
// link to it sees the new text and its owner, mode and other attributes stay. Space
// for the new content is reserved first where the file system can, so a full disk
// fails the save before the old content is touched.
TalvuResult<Unit> write_through(Fd& fd, const std::string& content, off_t old_size) {
  if (static_cast<off_t>(content.size()) > old_size) {
    if (::fallocate(fd.get(), 0, 0, static_cast<off_t>(content.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINTR)
      return Err{sys::io_error(errno)};
  }
  std::string_view data = content;
  off_t offset = 0;
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd.get(), data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{sys::io_error(errno)};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) return Err{sys::io_error(errno)};
  if (::fsync(fd.get()) != 0) return Err{sys::io_error(errno)};
  if (int e = fd.close_checked()) return Err{sys::io_error(e)};
  return Unit{};
}

TalvuError not_regular(const std::string& path) { return TalvuError::io_message("Not a regular file: " + path); }

constexpr std::string_view kTempMark = ".talvu-save-";

std::string temp_prefix(std::string_view base) {
  std::string prefix = ".";
  prefix += base.substr(0, 200);
  prefix += kTempMark;
  return prefix;
}

// A save holds a lock on its temporary file until it is renamed into place or
// removed; one that nobody holds was left by a save that never finished (the
// program was killed, the machine lost power) and is removed by the next save of
// the same file.
void remove_abandoned_temps(const std::string& dir, std::string_view base) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const std::string prefix = temp_prefix(base);
  while (dirent* ent = ::readdir(d)) {
    std::string_view name = ent->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 16) continue;
    if (ent->d_type != DT_REG && ent->d_type != DT_UNKNOWN) continue;
    Fd fd(::openat(::dirfd(d), ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save in progress
    ::unlinkat(::dirfd(d), ent->d_name, 0);
  }
  ::closedir(d);
}

// Follows the path's last component through symbolic links, so that a save through a
// link replaces the linked file and keeps the link.
std::string resolve_final_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    path = link_target_path(path, target);
  }
  return path;
}

}  // namespace

void to_json(Json& j, const FileEntry& e) {
  j = Json::object();
  j["isDir"] = e.is_dir;
  j["name"] = e.name;
  j["path"] = e.path;
}

bool listing_ignores(std::string_view raw_name) {
  static constexpr std::array<std::string_view, 4> kIgnored{"node_modules", "target", "__pycache__", ".git"};
  if (!raw_name.empty() && raw_name.front() == '.') return true;
  return std::find(kIgnored.begin(), kIgnored.end(), raw_name) != kIgnored.end();
}

std::vector<FileEntry> build_listing(const std::string& path, std::vector<ListedEntry> entries) {
  std::erase_if(entries, [](const ListedEntry& e) { return listing_ignores(e.raw_name); });
  // std::string compares through char_traits<char>, which orders bytes as unsigned.
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.raw_name < b.raw_name;
  });
  // The prefix ends in "/", so no invalid sequence can straddle it and the name:
  // decoding the two apart gives the same text as decoding the joined path.
  std::string prefix = path;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  prefix = text::lossy_utf8(prefix);
  std::vector<FileEntry> out;
  out.reserve(entries.size());
  for (auto& e : entries) {
    FileEntry entry{e.is_dir, text::lossy_utf8(e.raw_name), {}};
    entry.path.reserve(prefix.size() + entry.name.size());
    entry.path.append(prefix).append(entry.name);
    out.push_back(std::move(entry));
  }
  return out;
}

TalvuResult<std::vector<FileEntry>> read_dir_local(const std::string& path) {
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Err{TalvuError::not_found("Not a directory: " + path)};
  DIR* d = ::opendir(path.c_str());
  if (!d) return Err{sys::io_error(errno)};
  std::vector<ListedEntry> entries;
  while (dirent* ent = ::readdir(d)) {
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    if (listing_ignores(name)) continue;  // before any status lookup: ignored names cost nothing
    bool is_dir;
    if (ent->d_type != DT_UNKNOWN) {
      is_dir = ent->d_type == DT_DIR;
    } else {
      struct stat est {};
      if (::fstatat(::dirfd(d), ent->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(est.st_mode);
    }
    entries.push_back(ListedEntry{std::string(name), is_dir});
  }
  ::closedir(d);
  return build_listing(path, std::move(entries));
}

TalvuResult<std::string> read_file_local(const std::string& path) {
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Err{TalvuError::not_found("Not a file: " + path)};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return Err{TalvuError::other("File too large (>1MB)")};
  // O_NONBLOCK: should the path have turned into a pipe since the check, opening it
  // must not hang the worker.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Err{sys::io_error(errno)};
  struct stat fst {};
  if (::fstat(fd.get(), &fst) != 0) return Err{sys::io_error(errno)};
  if (!S_ISREG(fst.st_mode)) return Err{TalvuError::not_found("Not a file: " + path)};
  if (static_cast<std::uint64_t>(fst.st_size) > kMaxReadBytes) return Err{TalvuError::other("File too large (>1MB)")};
  std::string content;
  content.resize(static_cast<std::size_t>(fst.st_size));
  std::size_t used = 0;
  for (;;) {
    // A file that grows while it is read still may not pass the limit.
    if (used == content.size()) {
      if (content.size() > kMaxReadBytes) return Err{TalvuError::other("File too large (>1MB)")};
      content.resize(std::min<std::size_t>(content.size() + 4096, kMaxReadBytes + 1));
    }
    ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{sys::io_error(errno)};
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  if (content.size() > kMaxReadBytes) return Err{TalvuError::other("File too large (>1MB)")};
  if (!text::is_valid_utf8(content)) return Err{TalvuError::io_message("stream did not contain valid UTF-8")};
  return content;
}

std::optional<std::string> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

std::string link_target_path(const std::string& link, const std::string& target) {
  if (!target.empty() && target.front() == '/') return target;
  auto parent = parent_of(link).value_or("");
  return parent.empty() ? target : (parent == "/" ? "/" + target : parent + "/" + target);
}

std::string temp_name_for(const std::string& dir, std::string_view base) {
  static std::atomic<std::uint64_t> counter{0};
  auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t mix = stamp ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(mix));
  std::string name = dir.empty() ? std::string() : (dir == "/" ? "/" : dir + "/");
  name += temp_prefix(base);
  name += suffix;
  return name;
}

TalvuResult<Unit> write_file_local(const std::string& path, const std::string& content) {
  auto parent = parent_of(path);
  if (parent && !parent->empty()) {
    struct stat pst {};
    if (has_nul(*parent) || ::stat(parent->c_str(), &pst) != 0)
      return Err{TalvuError::not_found("Parent directory does not exist: " + text::lossy_utf8(*parent))};
  }
  if (has_nul(path)) return Err{nul_in_path()};

  std::string target = resolve_final_links(path);
  // The file is opened as writing it would open it, so the system itself decides
  // whether we may (permissions, a read-only file system, a directory); a save never
  // does more than that. Without blocking: a pipe with no reader, or a device, is
  // refused rather than waited on.
  Fd current(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat old {};
  bool exists = current.valid();
  if (!exists) {
    int e = errno;
    struct stat st {};
    if (e == ENXIO || (e != ENOENT && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
      return Err{not_regular(path)};
    if (e != ENOENT) return Err{sys::io_error(e)};
  } else {
    if (::fstat(current.get(), &old) != 0) return Err{sys::io_error(errno)};
    if (!S_ISREG(old.st_mode)) return Err{not_regular(path)};
    // Every link must see the new text: only writing through the file does that.
    if (old.st_nlink > 1) return write_through(current, content, old.st_size);
  }

  std::string dir = parent_of(target).value_or("");
  std::string_view base = target;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  if (auto slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  remove_abandoned_temps(dir, base);

  std::optional<sys::TempFile> tmp;
  for (int attempt = 0; attempt < 100 && !tmp; ++attempt) {
    auto created = sys::TempFile::create(temp_name_for(dir, base));
    if (created) {
      tmp.emplace(std::move(created).value());
      break;
    }
    int e = created.error();
    if (e == EEXIST) continue;
    // A folder we may not create files in can still hold a file we may write.
    if (exists) return write_through(current, content, old.st_size);
    return Err{sys::io_error(e)};
  }
  if (!tmp) return Err{sys::io_error(EEXIST)};
  // Held until the save ends: the mark of a save in progress (see above).
  ::flock(tmp->fd(), LOCK_EX | LOCK_NB);

  auto fail = [&](int e) -> TalvuResult<Unit> {
    tmp->discard();
    return Err{sys::io_error(e)};
  };
  if (exists) {
    // Keep who owns the file and who may read it. Where the owner cannot be kept
    // (another user's file we may write), the save writes through the file instead.
    if (::fchown(tmp->fd(), old.st_uid, old.st_gid) != 0) {
      struct stat mine {};
      if (::fstat(tmp->fd(), &mine) != 0 || mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
        tmp->discard();
        return write_through(current, content, old.st_size);
      }
    }
    if (::fchmod(tmp->fd(), old.st_mode & 07777) != 0) return fail(errno);
  }
  if (int e = tmp->write(content)) return fail(e);
  // Flushes, renames over the target, closes (NFS reports write errors there) and
  // makes the rename itself durable.
  if (int e = tmp->commit(target)) {
    // A sticky folder lets us write a file we may not replace.
    if (exists && (e == EPERM || e == EACCES)) return write_through(current, content, old.st_size);
    return Err{sys::io_error(e)};
  }
  return Unit{};
}

}  // namespace talvu::filesystem
