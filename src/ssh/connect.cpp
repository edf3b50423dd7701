#include "ssh/connect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "db/statement.hpp"
#include "db/store.hpp"
#include "platform/system/error.hpp"
#include "platform/log/log.hpp"
#include "platform/system/fd.hpp"
#include "platform/pty/utf8_decoder.hpp"
#include "ssh/known_hosts.hpp"
#include "platform/text/text.hpp"

namespace talvu::ssh {

namespace {

constexpr std::string_view kTarget = "talvu::ssh";

enum class Purpose { Connect, Test };

// Key loading never asks anyone for a passphrase: an encrypted key without one given
// simply fails to load. The callback only notes that a passphrase was wanted.
int refuse_passphrase_prompt(const char*, char*, std::size_t, int, int, void* userdata) {
  if (userdata) *static_cast<bool*>(userdata) = true;
  return -1;
}

struct KeyDeleter {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

// Far above any real private key file.
constexpr off_t kMaxKeyFileBytes = 1 << 20;

// Reads a private key file; the error is the loader's message. Only a regular file
// of a sane size is read: opening does not wait (a FIFO would block until a writer
// came) and a device such as /dev/zero would never end.
Result<KeyPtr> load_private_key(const std::string& path, const std::optional<Secret>& passphrase) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return err(sys::os_error_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return err(sys::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string("not a regular file"));
  if (st.st_size > kMaxKeyFileBytes) return err(std::string("the file is too large for a key"));
  std::string text;
  char buf[4096];
  for (;;) {
    if (text.size() > static_cast<std::size_t>(kMaxKeyFileBytes)) {
      Secret::wipe(text);
      return err(std::string("the file is too large for a key"));
    }
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      Secret::wipe(text);
      return err(sys::os_error_text(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  OPENSSL_cleanse(buf, sizeof buf);
  ssh_key key = nullptr;
  bool wanted_passphrase = false;
  int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase ? passphrase->c_str() : nullptr,
                                         refuse_passphrase_prompt, &wanted_passphrase, &key);
  Secret::wipe(text);
  if (rc != SSH_OK || !key) {
    if (key) ssh_key_free(key);
    if (wanted_passphrase) return err(std::string("the key is encrypted and no passphrase was given"));
    if (passphrase) return err(std::string("the key could not be decrypted or decoded (wrong passphrase?)"));
    return err(std::string("the key could not be decoded"));
  }
  return KeyPtr(key);
}

// Offers one key. Accepted, rejected, or the client's error text.
Result<bool> offer_key(SessionContext& ctx, ssh_key key) {
  int rc = ssh_userauth_publickey(ctx.raw(), nullptr, key);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) return err(last_error(ctx.raw()));
  return false;
}

// Accepted or rejected; an error is the text ssh_connect fails with. In a test
// connection every failure is just a rejection.
Result<bool> authenticate(SessionContext& ctx, const SshConnectionConfig& config, const std::optional<Secret>& password,
                          Purpose purpose) {
  switch (config.auth_method) {
    case AuthMethod::Key: {
      std::string path = expand_tilde(config.private_key_path.value_or("~/.ssh/id_rsa"));
      auto key = load_private_key(path, password);
      if (!key.ok()) {
        if (purpose == Purpose::Test) return false;
        return err("Failed to load key " + path + ": " + key.error());
      }
      auto accepted = offer_key(ctx, key->get());
      if (!accepted.ok()) {
        if (purpose == Purpose::Test) return false;
        return err("Key auth failed: " + accepted.error());
      }
      return *accepted;
    }
    case AuthMethod::Password: {
      if (!password && purpose == Purpose::Connect) return err(std::string("Password required for password auth"));
      int rc = ssh_userauth_password(ctx.raw(), nullptr, password ? password->c_str() : "");
      if (rc == SSH_AUTH_SUCCESS) return true;
      if (rc == SSH_AUTH_ERROR && purpose == Purpose::Connect)
        return err("Password auth failed: " + last_error(ctx.raw()));
      return false;
    }
    case AuthMethod::Agent: {
      // No key agent is asked: the default key files are tried in order, each
      // without a passphrase.
      auto dir = std::filesystem::path(home_dir()) / ".ssh";
      for (const char* name : {"id_ed25519", "id_rsa", "id_ecdsa"}) {
        auto path = (dir / name).string();
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        auto key = load_private_key(path, std::nullopt);
        if (!key.ok()) continue;
        auto accepted = offer_key(ctx, key->get());
        if (accepted.ok() && *accepted) return true;
        if (!ctx.connected()) break;
      }
      return false;
    }
  }
  return false;
}

// The remote home: absent when no channel or exec request could be sent, "/root"
// when the command gave nothing usable.
std::optional<std::string> detect_remote_home(SessionContext& ctx, std::chrono::milliseconds limit) {
  auto channel = open_session_channel(ctx);
  if (!channel.ok()) return std::nullopt;
  if (ssh_channel_request_exec(channel->get(), "echo $HOME") != SSH_OK) {
    if (!request_was_refused(ctx, *channel)) return std::nullopt;
    return std::string("/root");
  }
  char buf[256];
  int n = ssh_channel_read_timeout(channel->get(), buf, sizeof buf, 0, static_cast<int>(limit.count()));
  std::string home;
  if (n > 0) home = std::string(text::trim_white_space(text::lossy_utf8(std::string_view(buf, static_cast<std::size_t>(n)))));
  if (home.empty()) return std::string("/root");
  return home;
}

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Stamps the saved row of a successful connect. Failures are ignored: the connection
// is live whatever the database says.
void record_connect(sqlite3* conn, std::int64_t now, const std::string& id) {
  auto stmt = db::Statement::prepare(conn,
                                     "UPDATE ssh_connections SET last_connected = ?1, "
                                     "connect_count = connect_count + 1, updated_at = ?1 WHERE id = ?2");
  if (!stmt.ok() || !stmt->bind(1, now).ok() || !stmt->bind(2, id).ok()) return;
  (void)stmt->run();
}

ConnectTarget target_of(const SshConnectionConfig& config) {
  return ConnectTarget{config.host, config.port, config.username, known_hosts_path()};
}

}  // namespace

std::string expand_tilde(const std::string& path, const std::optional<std::string>& home) {
  if (path.empty() || path[0] != '~' || !home) return path;
  return *home + path.substr(1);
}

std::string expand_tilde(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !text::is_valid_utf8(home)) return expand_tilde(path, std::nullopt);
  return expand_tilde(path, std::string(home));
}

TalvuResult<SshActiveConnection> ssh_connect(SshManager& manager, db::DbState* db, const SshConnectionConfig& config,
                                             std::optional<Secret> password, ConnectLimits limits) {
  std::string address = config.host + ":" + std::to_string(config.port);
  log::info(kTarget, "SSH connecting to " + address + " as " + config.username);

  auto connected = SshSession::connect(target_of(config), limits.connect);
  if (!connected.ok()) {
    const auto& failure = connected.error();
    if (failure.timed_out)
      return Err{TalvuError::ssh("Connection timeout (" + std::to_string(limits.connect.count() / 1000) + "s)")};
    return Err{TalvuError::ssh("SSH handshake failed: " + failure.message)};
  }
  auto session = std::move(connected).value();

  auto auth = session->call([&](SessionContext& ctx) { return authenticate(ctx, config, password, Purpose::Connect); });
  password.reset();  // wiped as soon as it has served
  if (!auth.ok()) return Err{TalvuError::ssh(auth.error())};
  if (!*auth) return Err{TalvuError::ssh("Authentication failed")};

  auto remote_home = session->call([&](SessionContext& ctx) { return detect_remote_home(ctx, limits.home_probe); });

  SshConnection connection{unix_now(), config, remote_home, session, SshConnectionStatus::Connected};
  SshActiveConnection view = connection.to_active();

  auto registry = TRY(manager.lock());
  registry->connections.insert_or_assign(config.id, std::move(connection));
  if (db) {
    auto guard = db->lock();
    // The connection stays registered even when the bookkeeping cannot run.
    if (!guard.ok()) return Err{std::move(guard).error()};
    record_connect((*guard)->get(), *view.connected_at, config.id);
  }
  log::info(kTarget, "SSH connected: " + config.name + " (" + config.host + ")");
  return view;
}

TalvuResult<bool> ssh_test_connection(const SshConnectionConfig& config, std::optional<Secret> password,
                                      std::chrono::milliseconds limit) {
  auto connected = SshSession::connect(target_of(config), limit);
  if (!connected.ok()) {
    const auto& failure = connected.error();
    if (failure.timed_out) return Err{TalvuError::ssh("Connection timeout")};
    return Err{TalvuError::ssh("Connect failed: " + failure.message)};
  }
  auto session = std::move(connected).value();
  auto accepted = session->call([&](SessionContext& ctx) { return authenticate(ctx, config, password, Purpose::Test); });
  return accepted.ok() && *accepted;
}

}  // namespace talvu::ssh
