#include "db/secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// A locked keyring can answer with a prompt nobody sees, and the settings commands
// run on the main thread holding the database: every call has a deadline, after
// which it is cancelled and given up on. The calls run on one worker thread of the
// store's own, started at the first call and kept, so a call that ignores its
// cancellation holds only that worker, never the caller.
constexpr std::chrono::seconds kDeadline{10};
constexpr const char* kNoAnswer = "no answer within 10 seconds (is the keyring locked?)";

struct Job {
  std::function<void(GCancellable*)> work;
  GCancellable* cancellable = g_cancellable_new();
  bool done = false;  // guarded by the worker's mutex
  ~Job() { g_object_unref(cancellable); }
};

class Worker {
 public:
  // Runs `work` on the worker. Fails when it did not finish within the deadline (it
  // is then cancelled and what it fills in is not to be read), or cannot start.
  TalvuResult<Unit> run(std::function<void(GCancellable*)> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    std::unique_lock lock(mu_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error& e) {
        return Err{TalvuError::other(std::string("Secret store error: ") + e.what())};
      }
      started_ = true;
    }
    jobs_.push_back(job);
    wake_.notify_all();
    if (!done_.wait_for(lock, kDeadline, [&] { return job->done; })) {
      g_cancellable_cancel(job->cancellable);
      return Err{TalvuError::other(std::string("Secret store error: ") + kNoAnswer)};
    }
    return Unit{};
  }

 private:
  [[noreturn]] void loop() {
    while (true) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // One given up on while it waited is not started at all.
      if (!g_cancellable_is_cancelled(job->cancellable)) job->work(job->cancellable);
      {
        std::lock_guard lock(mu_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool started_ = false;
};

Worker& worker() {
  // Never destroyed: its thread may still be inside the store when the process ends.
  static Worker* w = new Worker();
  return *w;
}

TalvuError failure(GError* error) {
  std::string msg = error && error->message ? error->message : "unknown error";
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) msg = kNoAnswer;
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
  // What the worker fills in outlives a call that gave up waiting for it.
  struct Outcome {
    gboolean ok = FALSE;
    GError* error = nullptr;
    ~Outcome() { g_clear_error(&error); }
  };
  auto outcome = std::make_shared<Outcome>();
  auto label = std::make_shared<std::string>("Talvu setting " + key);
  // Stored as bytes with an explicit length, so any text comes back unchanged.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  std::shared_ptr<SecretValue> secret_ref(secret, secret_value_unref);
  auto key_copy = std::make_shared<std::string>(key);
  TRY(worker().run([outcome, label, secret_ref, key_copy](GCancellable* cancellable) {
    outcome->ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label->c_str(),
                                                    secret_ref.get(), cancellable, &outcome->error, "key",
                                                    key_copy->c_str(), nullptr);
  }));
  if (!outcome->ok || outcome->error) {
    GError* error = std::exchange(outcome->error, nullptr);
    return Err{failure(error)};
  }
  return Unit{};
}

TalvuResult<std::optional<std::string>> lookup(const std::string& key) {
  TRY(check_key(key));
  struct Outcome {
    std::optional<std::string> value;
    GError* error = nullptr;
    ~Outcome() { g_clear_error(&error); }
  };
  auto outcome = std::make_shared<Outcome>();
  auto key_copy = std::make_shared<std::string>(key);
  TRY(worker().run([outcome, key_copy](GCancellable* cancellable) {
    SecretValue* secret =
        secret_password_lookup_binary_sync(schema(), cancellable, &outcome->error, "key", key_copy->c_str(), nullptr);
    if (secret && !outcome->error) {
      gsize length = 0;
      const gchar* data = secret_value_get(secret, &length);
      outcome->value = std::string(data ? data : "", data ? length : 0);
    }
    if (secret) secret_value_unref(secret);
  }));
  if (outcome->error) {
    GError* error = std::exchange(outcome->error, nullptr);
    return Err{failure(error)};
  }
  return std::move(outcome->value);
}

}  // namespace talvu::db::secret_store
