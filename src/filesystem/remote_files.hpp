#pragma once

// Listing, reading and writing files on a connected SSH host. Each call opens its own
// SFTP session and releases it at the end; the replies match the local ones.

#include <string>
#include <vector>

#include "core/error.hpp"
#include "filesystem/files.hpp"

namespace talvu::ssh {
class SshManager;
}

namespace talvu::filesystem {

TalvuResult<std::vector<FileEntry>> sftp_read_dir(ssh::SshManager& manager, const std::string& connection_id,
                                                  const std::string& path);

// At most 1 MiB, regular files only (through links), strictly UTF-8.
TalvuResult<std::string> sftp_read_file(ssh::SshManager& manager, const std::string& connection_id,
                                        const std::string& path);

// Replaces the file's whole content. Where the server can replace a file by renaming
// (OpenSSH's POSIX rename), the content goes to a temporary file in the same folder
// first, which then takes the file's place with the file's permissions, so a failed
// save leaves the old content whole. A save through a symbolic link replaces the
// file the link points to and keeps the link.
TalvuResult<Unit> sftp_write_file(ssh::SshManager& manager, const std::string& connection_id, const std::string& path,
                                  const std::string& content);

}  // namespace talvu::filesystem
