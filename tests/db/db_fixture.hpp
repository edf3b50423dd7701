#pragma once

// A real database file in a temporary folder behind a real DbState, with the database
// commands in a command table, called through the dispatcher as the page calls them.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/dispatcher.hpp"
#include "core/state.hpp"
#include "db/commands.hpp"
#include "db/statement.hpp"
#include "db/store.hpp"
#include "temp_dir.hpp"

namespace talvu::testing {

class NullApp final : public AppHandle {
 public:
  void emit(std::string_view, Json) override {}
  std::shared_ptr<EventSink> event_sink() override { return std::make_shared<NullEventSink>(); }
};

class DbCommands {
 public:
  DbCommands() : db_path_(dir_ / "talvu.db") {
    db::register_commands(table_);
    reopen();
  }

  // A fresh DbState on the same file, as the next start of the program would get.
  void reopen() {
    state_.provide<db::DbState>(nullptr);
    auto db = db::open_database(db_path_);
    if (!db.ok()) throw std::runtime_error(db.error());
    state_.provide<db::DbState>(std::move(db).value());
  }

  CommandTable& table() { return table_; }
  const std::filesystem::path& db_path() const { return db_path_; }
  const TempDir& dir() const { return dir_; }

  Reply call(const std::string& name, json args = json::object()) {
    Reply out = err(std::string("no reply"));
    int replies = 0;
    Dispatcher d(table_, CommandContext{state_, app_}, [](std::function<void()> f) { f(); });
    auto handled = d.invoke(Invocation{name, std::move(args)}, Caller::AppOrigin, [&](Reply r) {
      ++replies;
      out = std::move(r);
    });
    EXPECT_EQ(handled, Handled::Yes) << name;
    EXPECT_EQ(replies, 1) << name;
    return out;
  }

  // The reply's value; a failed call fails the test with its text.
  Json value(const std::string& name, json args = json::object()) {
    auto r = call(name, std::move(args));
    if (!r.ok()) {
      ADD_FAILURE() << name << " failed: " << r.error();
      return Json();
    }
    return r.value();
  }

  // The reply as the page receives it.
  std::string ok(const std::string& name, json args = json::object()) { return dump_json(value(name, std::move(args))); }

  // The error text of a call that must fail.
  std::string error(const std::string& name, json args = json::object()) {
    auto r = call(name, std::move(args));
    if (r.ok()) {
      ADD_FAILURE() << name << " succeeded with " << dump_json(r.value());
      return {};
    }
    return r.error();
  }

  // Direct SQL on the program's connection, for setting up and checking rows.
  void exec(const std::string& sql) {
    auto guard = state_.get<db::DbState>().lock();
    ASSERT_TRUE(guard.ok());
    auto r = db::exec_script((*guard)->get(), sql);
    ASSERT_TRUE(r.ok()) << r.error();
  }

  std::int64_t scalar(const std::string& sql) {
    auto guard = state_.get<db::DbState>().lock();
    if (!guard.ok()) throw std::runtime_error("lock");
    auto stmt = db::Statement::prepare((*guard)->get(), sql);
    if (!stmt.ok()) throw std::runtime_error(stmt.error().to_string());
    auto row = stmt->step();
    if (!row.ok() || !row.value()) throw std::runtime_error("no row for " + sql);
    auto v = stmt->int64(0);
    if (!v.ok()) throw std::runtime_error(v.error().to_string());
    return v.value();
  }

  std::vector<std::string> texts(const std::string& sql) {
    auto guard = state_.get<db::DbState>().lock();
    if (!guard.ok()) throw std::runtime_error("lock");
    auto stmt = db::Statement::prepare((*guard)->get(), sql);
    if (!stmt.ok()) throw std::runtime_error(stmt.error().to_string());
    std::vector<std::string> out;
    while (true) {
      auto row = stmt->step();
      if (!row.ok()) throw std::runtime_error(row.error().to_string());
      if (!row.value()) break;
      auto t = stmt->optional_text(0);
      if (t.ok()) {
        out.push_back(t.value() ? *t.value() : "NULL");
      } else {
        auto n = stmt->int64(0);
        out.push_back(n.ok() ? std::to_string(n.value()) : "?");
      }
    }
    return out;
  }

  AppState& state() { return state_; }

 private:
  TempDir dir_;
  std::filesystem::path db_path_;
  CommandTable table_;
  AppState state_;
  NullApp app_;
};

// The member names of a reply object, in the order the page sees them.
inline std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

inline bool is_uuid_v4(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

inline std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace talvu::testing
