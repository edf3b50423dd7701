#include "db/secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvu::db::secret_store {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.talvu.ide.Setting",
      SECRET_SCHEMA_NONE,
      {
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// A locked keyring can answer with a prompt nobody sees; the settings commands run on
// the main thread, so every call gets a deadline after which it is cancelled.
constexpr std::chrono::seconds kDeadline{10};

class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()), timer_([this] {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kDeadline, [this] { return done_; })) {
      expired_ = true;
      g_cancellable_cancel(cancellable_);
    }
  }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() {
    std::lock_guard lock(mu_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread timer_;
};

TalvuError failure(GError* error, Deadline& deadline) {
  std::string msg = error && error->message ? error->message : "unknown error";
  if (deadline.expired()) msg = "no answer within 10 seconds (is the keyring locked?)";
  g_clear_error(&error);
  return TalvuError::other("Secret store error: " + msg);
}

// Items are found by the key as a C string, so a key holding a NUL byte would share
// an item with its prefix; such keys are refused.
TalvuResult<Unit> check_key(const std::string& key) {
  if (key.find('\0') != std::string::npos) return Err{TalvuError::other("Secret store error: key contains a NUL byte")};
  return Unit{};
}

}  // namespace

TalvuResult<Unit> store(const std::string& key, const std::string& value) {
  TRY(check_key(key));
  // Stored as bytes with an explicit length, so any text comes back unchanged.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  const std::string label = "Talvu setting " + key;
  GError* error = nullptr;
  Deadline deadline;
  gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                                  deadline.cancellable(), &error, "key", key.c_str(), nullptr);
  secret_value_unref(secret);
  if (!ok || error) return Err{failure(error, deadline)};
  return Unit{};
}

TalvuResult<std::optional<std::string>> lookup(const std::string& key) {
  TRY(check_key(key));
  GError* error = nullptr;
  Deadline deadline;
  SecretValue* secret =
      secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error, "key", key.c_str(), nullptr);
  if (error) {
    if (secret) secret_value_unref(secret);
    return Err{failure(error, deadline)};
  }
  if (!secret) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret_value_get(secret, &length);
  std::optional<std::string> out(std::string(data ? data : "", data ? length : 0));
  secret_value_unref(secret);
  return out;
}

}  // namespace talvu::db::secret_store
