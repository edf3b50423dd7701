/*
 * Builds crash, error and timing reports as JSON envelopes and hands them to a Transport. Log
 * messages come in through forward: errors become events, while warnings and infos are kept as
 * breadcrumbs that later events carry along. span_finished sends transactions, and the crash hooks
 * end in capture_panic, which sends a fatal event and then flushes, since the process is about to
 * end. The methods check enabled() before they use the transport, which exists only when a DSN was
 * given. mutex_ guards the breadcrumbs and the random generator, g_current_mutex the process-wide
 * client.
 */
#include "platform/crash/client.hpp"

#include "core/json.hpp"
#include "platform/crash/transport.hpp"

#include <sys/utsname.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "talvu_version.hpp"

#define TALVU_PACKAGE_NAME "talvu"

namespace talvu::crash {

namespace {

constexpr const char* kClientName = TALVU_PACKAGE_NAME "/" TALVU_PACKAGE_VERSION;

std::mutex g_current_mutex;
// The client that the crash hooks report through. Each init replaces it, and a caller still
// holding the previous one keeps that one alive.
std::shared_ptr<Client> g_current;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string rfc3339_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  // The remainder of the full microsecond count is the fraction of the current second. It is
  // printed with six digits, so 1500 microseconds become ".001500".
  auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
  return buf;
}

// 32 lower-case hex digits of a random UUID, the form event and trace ids take.
std::string random_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  // A UUID prints as 32 hex digits and 4 hyphens, and the closing NUL makes 37 bytes. Dropping the
  // hyphens below leaves the 32 digits.
  char text[37];
  uuid_unparse_lower(raw, text);
  std::string id;
  for (const char* p = text; *p; ++p)
    if (*p != '-') id.push_back(*p);
  return id;
}

json sdk_info() { return json{{"name", TALVU_PACKAGE_NAME}, {"version", TALVU_PACKAGE_VERSION}}; }

json system_contexts() {
  // Filled at the first call and returned by copy, so span_finished can add its "trace" entry
  // without changing what later reports get. If uname fails, the object stays empty.
  static const json contexts = [] {
    json c = json::object();
    utsname u{};
    if (uname(&u) == 0) {
      c["os"] = json{{"type", "os"}, {"name", u.sysname}, {"version", u.release}};
      c["device"] = json{{"type", "device"}, {"arch", u.machine}};
    }
    return c;
  }();
  return contexts;
}

// One item per envelope: the header line, the item header line and the payload.
std::string envelope(json header, const char* type, const json& payload) {
  // The payload is written out first because the item header states its length in bytes. That
  // length leaves out the newline added after the payload.
  std::string body = dump_json(payload);
  header["sent_at"] = rfc3339_now();
  header["sdk"] = sdk_info();
  std::string out = dump_json(header);
  out += '\n';
  out += dump_json(json{{"type", type}, {"length", body.size()}});
  out += '\n';
  out += body;
  out += '\n';
  return out;
}

}  // namespace

const std::string& release() {
  static const std::string value = std::string(TALVU_PACKAGE_NAME) + "@" + TALVU_PACKAGE_VERSION;
  return value;
}

Client::Client(Options options, std::optional<Dsn> dsn, std::string dsn_text)
    : options_(std::move(options)), dsn_(std::move(dsn)), dsn_text_(std::move(dsn_text)), random_(std::random_device{}()) {
  // Without a DSN transport_ stays null, so code that uses it has to check enabled() first.
  if (!dsn_) return;
  Transport::Settings s;
  s.url = dsn_->envelope_url();
  s.auth_header = dsn_->auth_header(kClientName);
  s.user_agent = kClientName;
  s.capacity = options_.queue_capacity;
  s.connect_timeout = options_.connect_timeout;
  s.upload_timeout = options_.upload_timeout;
  transport_ = std::make_unique<Transport>(std::move(s));
}

Client::~Client() = default;

std::shared_ptr<Client> Client::init(Options options, const char* dsn) {
  std::optional<Dsn> parsed;
  // A null or unreadable DSN leaves this empty. The client is still created and made current, so
  // callers get an object either way.
  if (dsn) parsed = Dsn::parse(dsn);
  std::string text = parsed ? dsn : "";
  std::shared_ptr<Client> client(new Client(std::move(options), std::move(parsed), std::move(text)));
  {
    std::lock_guard lock(g_current_mutex);
    g_current = client;
  }
  return client;
}

namespace {

std::terminate_handler g_previous_terminate = nullptr;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Reports an uncaught exception as a fatal event, then lets the handler that was
// there before end the process.
[[noreturn]] void report_terminate() {
  std::string message = "terminate called without an active exception";
  // terminate can also be reached with no exception in flight, for instance when a joinable
  // std::thread is destroyed. The first message then stands.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // An exception_ptr cannot be inspected directly; throwing it again lets the catch clauses
      // tell a std::exception, which has a text, from other types.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      message = "uncaught exception of unknown type";
    }
  }
  // Only once: a failure while reporting goes straight to the old handler.
  std::set_terminate(g_previous_terminate);
  if (auto client = Client::current(); client && client->enabled()) client->capture_panic(message);
  if (g_previous_terminate) g_previous_terminate();
  // Keeps the [[noreturn]] promise if there was no earlier handler or it came back.
  std::abort();
}

// The process is already broken when this runs, so reporting is a best effort: an
// alarm ends the process should the report itself hang (say, on a lock the failing
// thread held), and the signal is raised again with its default action.
void report_signal(int sig) {
  // The default actions return before anything else runs, so a second fault during the report ends
  // the process instead of entering this handler again.
  for (int s : kFatalSignals) ::signal(s, SIG_DFL);
  ::alarm(3);
  // The flush may take 2.5 seconds, less than the 3 seconds of the alarm, which leaves time to
  // raise the original signal so that the process ends by it and not by SIGALRM.
  if (auto client = Client::current(); client && client->enabled())
    client->capture_panic(std::string("fatal signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")",
                          std::chrono::milliseconds(2500));
  ::raise(sig);
}

}  // namespace

void Client::install_crash_hooks() {
  // This check stands before call_once so that a disabled client does not use up the single
  // installation; a later enabled client can still install the hooks.
  if (!enabled()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous_terminate = std::set_terminate(report_terminate);
    // Its own stack, so a stack overflow can still be reported.
    static std::vector<char> alt(64 * 1024);
    stack_t ss{};
    // The buffer is static because the handler may need it long after this function has returned.
    // The setting belongs to the thread that makes the call.
    ss.ss_sp = alt.data();
    ss.ss_size = alt.size();
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = report_signal;
    // SA_ONSTACK moves the handler to the alternate stack. SA_RESETHAND puts the default action
    // back on entry, even before the handler's own loop does so.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals) ::sigaction(s, &sa, nullptr);
  });
}

// getenv gives null when the variable is not set, which init takes as no DSN.
std::shared_ptr<Client> Client::init_from_env(Options options) { return init(std::move(options), std::getenv("SENTRY_DSN")); }

std::shared_ptr<Client> Client::current() {
  // The caller gets its own shared_ptr, so the client stays alive after the lock is released even
  // if init replaces it meanwhile.
  std::lock_guard lock(g_current_mutex);
  return g_current;
}

bool Client::sample(float rate) {
  if (rate >= 1.0f) return true;
  // Written as a negation so that NaN, which fails every comparison, counts as "do not send".
  if (!(rate > 0.0f)) return false;
  std::lock_guard lock(mutex_);
  // Drawing a number changes the generator's state, hence the lock. Draws lie from 0 up to but not
  // including 1, so a rate of 0.25 keeps about one in four.
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

void Client::forward(log::Level level, std::string_view target, std::string_view message) {
  if (!enabled()) return;
  switch (level) {
    case log::Level::Error:
      send_event("error", target, message, false);
      return;
    case log::Level::Warn:
    case log::Level::Info: {
      if (options_.max_breadcrumbs == 0) return;
      Breadcrumb b{now_seconds(), level == log::Level::Warn ? "warning" : "info", std::string(target),
                   std::string(message)};
      // The breadcrumb is built before the lock is taken, so the strings are copied outside it.
      // The oldest ones go first: with a limit of 3, a fourth pushes out the first.
      std::lock_guard lock(mutex_);
      breadcrumbs_.push_back(std::move(b));
      while (breadcrumbs_.size() > options_.max_breadcrumbs) breadcrumbs_.pop_front();
      return;
    }
    case log::Level::Debug:
    case log::Level::Trace:
      return;
  }
}

void Client::send_event(const char* level, std::string_view logger, std::string_view message, bool fatal) {
  // Fatal events skip sampling and are not dropped here. sample locks mutex_ itself, so it must
  // not be called with that lock held.
  if (!fatal && !sample(options_.sample_rate)) return;
  std::string id = random_id();
  json event{
      {"event_id", id},
      {"timestamp", now_seconds()},
      {"platform", "native"},
      {"level", level},
      {"logger", std::string(logger)},
      {"release", options_.release},
      {"environment", options_.environment},
      {"sdk", sdk_info()},
      {"contexts", system_contexts()},
  };
  // A fatal report is shaped as an unhandled exception, any other as a plain message.
  if (fatal) {
    event["exception"] = json{{"values", json::array({json{{"type", "panic"},
                                                           {"value", std::string(message)},
                                                           {"mechanism", {{"type", "panic"}, {"handled", false}}}}})}};
  } else {
    event["message"] = json{{"formatted", std::string(message)}};
  }
  json crumbs = json::array();
  {
    // The breadcrumbs are copied and not cleared, so the next event carries them again. The lock
    // ends with this block, before the envelope is built and sent.
    std::lock_guard lock(mutex_);
    for (const auto& b : breadcrumbs_)
      crumbs.push_back(json{{"timestamp", b.timestamp},
                            {"type", "default"},
                            {"level", b.level},
                            {"category", b.category},
                            {"message", b.message}});
  }
  event["breadcrumbs"] = json{{"values", std::move(crumbs)}};
  // The same id goes into the envelope header and the event itself, so the two must come from one
  // random_id call.
  transport_->send(envelope(json{{"event_id", id}, {"dsn", dsn_text_}}, "event", event), fatal);
}

void Client::span_finished(std::string_view name, const std::vector<std::pair<std::string, std::string>>& fields,
                           double start_seconds, double end_seconds) {
  // The order matters: a disabled client returns before it draws a random number.
  if (!enabled() || !sample(options_.traces_sample_rate)) return;
  std::string id = random_id();
  std::string trace_id = random_id();
  // A span id is half as long as a trace id: the first 16 of 32 hex digits, or 8 bytes.
  std::string span_id = random_id().substr(0, 16);
  json data = json::object();
  // When a field name occurs twice, the later value replaces the earlier one.
  for (const auto& [k, v] : fields) data[k] = v;
  json contexts = system_contexts();
  contexts["trace"] = json{{"type", "trace"},
                           {"trace_id", trace_id},
                           {"span_id", span_id},
                           {"op", std::string(name)},
                           {"status", "ok"},
                           {"data", std::move(data)}};
  json transaction{
      {"event_id", id},
      {"type", "transaction"},
      {"transaction", std::string(name)},
      {"start_timestamp", start_seconds},
      {"timestamp", end_seconds},
      {"platform", "native"},
      {"release", options_.release},
      {"environment", options_.environment},
      {"sdk", sdk_info()},
      {"contexts", std::move(contexts)},
      {"spans", json::array()},
  };
  char rate[32];
  // %g prints six significant digits, which hides the noise of widening a float: 0.2f becomes
  // "0.2", not "0.200000003".
  std::snprintf(rate, sizeof rate, "%g", static_cast<double>(options_.traces_sample_rate));
  // Reading dsn_ here relies on the enabled() check at the top. The rate and the sampled flag are
  // sent as strings, not as a number and a boolean.
  json trace{{"trace_id", trace_id},
             {"public_key", dsn_->public_key},
             {"release", options_.release},
             {"environment", options_.environment},
             {"transaction", std::string(name)},
             {"sample_rate", rate},
             {"sampled", "true"}};
  transport_->send(envelope(json{{"event_id", id}, {"dsn", dsn_text_}, {"trace", std::move(trace)}}, "transaction",
                            transaction));
}

void Client::capture_panic(std::string_view message, std::chrono::milliseconds wait) {
  if (!enabled()) return;
  send_event("fatal", "panic", message, true);
  // Sending alone is not enough here, as the process may end right after this call; the wait
  // bounds how long the crash is held up.
  transport_->flush(wait);
}

// A disabled client has nothing to wait for and reports success at once.
bool Client::flush(std::chrono::milliseconds timeout) { return !enabled() || transport_->flush(timeout); }

std::size_t Client::dropped() const { return enabled() ? transport_->dropped() : 0; }

}  // namespace talvu::crash
