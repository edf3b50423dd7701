#pragma once

// SFTP sessions on a live connection, for the remote branches of the file commands.
// Each session runs on its own channel, driven on the connection's thread without
// ever waiting there: a slow answer holds up only the caller that asked for it, and
// remote shells and forwards on the same connection keep moving meanwhile. Errors
// are the SFTP client's texts; callers add their own context.

#include <libssh/sftp.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace talvu::ssh {

class SshManager;
class SshSession;
class SftpCore;

// What the server told about a path; every field is optional in the protocol.
struct SftpAttributes {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> permissions;  // with the file-type bits
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;

  std::optional<std::uint32_t> file_type() const;
  bool is_dir() const;
  bool is_regular() const;
  bool is_link() const;
};

// A failed request: the server's status code (0 when the failure was not the
// server's answer) and the client's text for it.
struct SftpError {
  int status = 0;
  std::string text;
  bool permission_denied() const;
};
template <class T>
using SftpResult = Result<T, SftpError>;

struct SftpDirEntry {
  std::string name;  // raw bytes as the server sent them
  SftpAttributes attributes;
};

// An open remote file. Dropping it closes the handle in the background; close()
// closes it and waits for the server's answer.
class SftpFile {
 public:
  SftpFile(std::shared_ptr<SftpCore> core, std::string handle) : core_(std::move(core)), handle_(std::move(handle)) {}
  ~SftpFile();
  SftpFile(const SftpFile&) = delete;
  SftpFile& operator=(const SftpFile&) = delete;

  // Up to `max` bytes; an empty text at the end of the file.
  SftpResult<std::string> read(std::size_t max);
  // Writes what one request takes and returns how many bytes that was.
  SftpResult<std::size_t> write(std::string_view data);
  SftpResult<SftpAttributes> attributes();
  // Flushes the file to the server's disk where the server offers that; a no-op
  // where it does not.
  SftpResult<Unit> sync();
  SftpResult<Unit> close();

 private:
  std::shared_ptr<SftpCore> core_;
  std::string handle_;
  std::uint64_t offset_ = 0;
};

class SftpSession {
 public:
  explicit SftpSession(std::shared_ptr<SftpCore> core) : core_(std::move(core)) {}
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  SftpResult<std::vector<SftpDirEntry>> list_dir(const std::string& path);
  // Follows symbolic links on the server.
  SftpResult<SftpAttributes> stat(const std::string& path);
  SftpResult<SftpAttributes> lstat(const std::string& path);
  SftpResult<std::string> read_link(const std::string& path);
  // `flags` are the POSIX open flags (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, ...),
  // turned into the protocol's; `mode` is what a created file asks for.
  SftpResult<std::unique_ptr<SftpFile>> open(const std::string& path, int flags, mode_t mode);
  // Replaces an existing target (the server's POSIX rename). Only offered by servers
  // that have it; see can_replace_by_rename().
  SftpResult<Unit> rename(const std::string& from, const std::string& to);
  bool can_replace_by_rename();
  SftpResult<Unit> remove(const std::string& path);
  SftpResult<Unit> set_permissions(const std::string& path, std::uint32_t mode);
  SftpResult<Unit> set_owner(const std::string& path, std::uint32_t uid, std::uint32_t gid);

 private:
  std::shared_ptr<SftpCore> core_;
};

// Looks the connection up (the registry's lock only for that), opens a session
// channel, asks for the "sftp" subsystem and starts the SFTP session.
TalvuResult<std::unique_ptr<SftpSession>> create_sftp(SshManager& manager, const std::string& connection_id);

}  // namespace talvu::ssh
