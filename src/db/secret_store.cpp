#include "db/secret_store.hpp"

#include <libsecret/secret.h>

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

TalvuError failure(GError* error) {
  std::string msg = error && error->message ? error->message : "unknown error";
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
  gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr,
                                                  &error, "key", key.c_str(), nullptr);
  secret_value_unref(secret);
  if (!ok || error) return Err{failure(error)};
  return Unit{};
}

TalvuResult<std::optional<std::string>> lookup(const std::string& key) {
  TRY(check_key(key));
  GError* error = nullptr;
  SecretValue* secret = secret_password_lookup_binary_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) {
    if (secret) secret_value_unref(secret);
    return Err{failure(error)};
  }
  if (!secret) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret_value_get(secret, &length);
  std::optional<std::string> out(std::string(data ? data : "", data ? length : 0));
  secret_value_unref(secret);
  return out;
}

}  // namespace talvu::db::secret_store
