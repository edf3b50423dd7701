#include "filesystem/remote_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/text/text.hpp"
#include "ssh/sftp.hpp"

namespace talvu::filesystem {

namespace {

using ssh::SftpAttributes;
using ssh::SftpError;
using ssh::SftpFile;
using ssh::SftpSession;

// Bytes per read or write request: well inside what SFTP servers accept per packet.
constexpr std::size_t kChunk = 32 * 1024;

TalvuError sftp_failure(const char* what, const std::string& path, const std::string& text) {
  return TalvuError::sftp(std::string(what) + " " + path + ": " + text);
}

// The path a save lands on, following symbolic links at the last component, and
// that file's own attributes when it exists.
struct SaveTarget {
  std::string path;
  std::optional<SftpAttributes> existing;
};

SaveTarget resolve_save_target(SftpSession& sftp, std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    auto st = sftp.lstat(path);
    if (!st.ok()) return {path, std::nullopt};
    if (!st->is_link()) return {path, *st};
    auto target = sftp.read_link(path);
    if (!target.ok()) return {path, std::nullopt};
    path = link_target_path(path, *target);
  }
  return {path, std::nullopt};
}

TalvuResult<Unit> write_all(SftpFile& file, const std::string& path, std::string_view content) {
  while (!content.empty()) {
    auto n = file.write(content.substr(0, kChunk));
    if (!n.ok()) return Err{sftp_failure("Write", path, n.error().text)};
    if (*n == 0) return Err{sftp_failure("Write", path, "failed to write whole buffer")};
    content.remove_prefix(std::min(*n, content.size()));
  }
  return Unit{};
}

// Opens the file itself with truncation and rewrites it: for devices and pipes, for
// servers that cannot replace a file by renaming, and for folders that do not let us
// create the temporary file next to a file we may write.
TalvuResult<Unit> write_in_place(SftpSession& sftp, const std::string& target, const std::string& path,
                                 const std::string& content) {
  auto file = sftp.open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file.ok()) return Err{sftp_failure("Create", path, file.error().text)};
  TRY(write_all(**file, path, content));
  if (auto closed = (*file)->close(); !closed.ok()) return Err{sftp_failure("Close", path, closed.error().text)};
  return Unit{};
}

// The temporary copies an interrupted save of this file left beside it (the link
// dropped before the rename): the next save of the file removes them.
void remove_leftover_temps(SftpSession& sftp, const std::string& dir, std::string_view base) {
  std::string prefix = "." + std::string(base.substr(0, 200)) + ".talvu-save-";
  auto listed = sftp.list_dir(dir.empty() ? "." : dir);
  if (!listed.ok()) return;
  for (const auto& entry : *listed) {
    std::string_view name = entry.name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 16 || !entry.attributes.is_regular()) continue;
    std::string_view suffix = name.substr(prefix.size());
    if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    (void)sftp.remove(dir.empty() ? std::string(name) : (dir == "/" ? "/" : dir + "/") + std::string(name));
  }
}

}  // namespace

TalvuResult<std::vector<FileEntry>> sftp_read_dir(ssh::SshManager& manager, const std::string& connection_id,
                                                  const std::string& path) {
  auto sftp = TRY(ssh::create_sftp(manager, connection_id));
  auto listed = sftp->list_dir(path);
  if (!listed.ok()) return Err{sftp_failure("Read dir", path, listed.error().text)};
  std::vector<ListedEntry> entries;
  entries.reserve(listed->size());
  for (auto& e : *listed) entries.push_back(ListedEntry{std::move(e.name), e.attributes.is_dir()});
  return build_listing(path, std::move(entries));
}

TalvuResult<std::string> sftp_read_file(ssh::SshManager& manager, const std::string& connection_id,
                                        const std::string& path) {
  auto sftp = TRY(ssh::create_sftp(manager, connection_id));
  auto st = sftp->stat(path);
  if (!st.ok()) return Err{sftp_failure("Stat", path, st.error().text)};
  // A folder, a pipe or a device is no file for the editor (opening a pipe would
  // hang the server's side until someone writes to it).
  if (st->file_type() && !st->is_regular()) return Err{TalvuError::not_found("Not a file: " + path)};
  if (st->size && *st->size > kMaxReadBytes) return Err{TalvuError::other("File too large (>1MB)")};
  auto file = sftp->open(path, O_RDONLY, 0);
  if (!file.ok()) return Err{sftp_failure("Open", path, file.error().text)};
  std::string content;
  for (;;) {
    // Asking for one byte past the limit tells a file that grew (or whose size the
    // server did not report) from one that ends exactly at it.
    std::size_t want = std::min<std::size_t>(kChunk, kMaxReadBytes + 1 - content.size());
    auto chunk = (*file)->read(want);
    if (!chunk.ok()) return Err{sftp_failure("Read", path, chunk.error().text)};
    if (chunk->empty()) break;
    content += *chunk;
    if (content.size() > kMaxReadBytes) return Err{TalvuError::other("File too large (>1MB)")};
  }
  if (!text::is_valid_utf8(content)) return Err{TalvuError::other("File is not valid UTF-8")};
  return content;
}

TalvuResult<Unit> sftp_write_file(ssh::SshManager& manager, const std::string& connection_id, const std::string& path,
                                  const std::string& content) {
  auto sftp = TRY(ssh::create_sftp(manager, connection_id));
  auto [target, existing] = resolve_save_target(*sftp, path);
  if (existing && !existing->permissions) {
    // Some servers leave the mode out of a listing's attributes; ask for the file
    // itself. When it still cannot be known, the file is rewritten where it is, so
    // that its mode stays whatever it is.
    if (auto st = sftp->stat(target); st.ok() && st->permissions) existing->permissions = st->permissions;
    else return write_in_place(*sftp, target, path, content);
  }
  if (existing && !existing->is_regular()) return write_in_place(*sftp, target, path, content);
  if (!sftp->can_replace_by_rename()) return write_in_place(*sftp, target, path, content);

  std::string dir = parent_of(target).value_or("");
  std::string_view base = target;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  if (auto slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  remove_leftover_temps(*sftp, dir, base);

  std::unique_ptr<SftpFile> file;
  std::string tmp;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    tmp = temp_name_for(dir, base);
    // A new file gets what the server gives any new file; the copy of an existing
    // one stays private until it has the file's own permissions.
    auto opened = sftp->open(tmp, O_WRONLY | O_CREAT | O_EXCL, existing ? 0600 : 0666);
    if (opened.ok()) {
      file = std::move(opened).value();
      break;
    }
    if (opened.error().status == SSH_FX_FILE_ALREADY_EXISTS) continue;
    if (opened.error().permission_denied() && existing) return write_in_place(*sftp, target, path, content);
    return Err{sftp_failure("Create", path, opened.error().text)};
  }
  if (!file) return Err{sftp_failure("Create", path, "File already exists")};

  auto fail = [&](TalvuError e) -> TalvuResult<Unit> {
    file.reset();
    (void)sftp->remove(tmp);
    return Err{std::move(e)};
  };
  if (auto wrote = write_all(*file, path, content); !wrote.ok()) return fail(std::move(wrote).error());
  if (auto synced = file->sync(); !synced.ok()) return fail(sftp_failure("Write", path, synced.error().text));
  if (auto closed = file->close(); !closed.ok()) return fail(sftp_failure("Close", path, closed.error().text));
  if (existing) {
    // Keep who owns the file (possible for a privileged account only) and who may
    // read it.
    auto made = sftp->lstat(tmp);
    if (made.ok() && existing->uid && existing->gid && (made->uid != existing->uid || made->gid != existing->gid))
      (void)sftp->set_owner(tmp, *existing->uid, *existing->gid);
    if (existing->permissions) {
      if (auto chmod = sftp->set_permissions(tmp, *existing->permissions & 07777); !chmod.ok())
        return fail(sftp_failure("Write", path, chmod.error().text));
    }
  }
  if (auto renamed = sftp->rename(tmp, target); !renamed.ok())
    return fail(sftp_failure("Write", path, renamed.error().text));
  return Unit{};
}

}  // namespace talvu::filesystem
