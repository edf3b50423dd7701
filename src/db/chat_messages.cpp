/*
 * Stores chat messages in SQLite and serves the commands that list, save and clear them by
 * project. A handler reads its arguments first and then runs its query inside with_db, which
 * supplies the connection; TRY returns the first error met on the way. The reader at the end
 * builds the NewChatMessage that save() stores.
 */
#include "db/chat_messages.hpp"

#include "db/support.hpp"

namespace talvu::db {

void to_json(Json& j, const ChatMessage& m) {
  // Starting from an empty object drops whatever j held before.
  j = Json::object();
  j["id"] = m.id;
  j["project_id"] = m.project_id;
  j["role"] = m.role;
  j["content"] = m.content;
  j["provider"] = m.provider;
  j["created_at"] = m.created_at;
}

namespace chat_messages {

// With limit 2 and messages A, B and C saved in that order, the inner query yields C, B and the
// outer one returns B, C.
TalvuResult<std::vector<ChatMessage>> list(sqlite3* conn, const std::string& project_id, std::int64_t limit) {
  // A conversation resumes from its end: take the newest `limit` messages, then turn
  // them back into reading order. Messages of one second keep the order they were
  // saved in through the rowid.
  auto stmt = TRY(Statement::prepare(
      conn,
      "SELECT id, project_id, role, content, provider, created_at FROM ("
      "SELECT rowid AS seq, id, project_id, role, content, provider, created_at FROM chat_messages "
      "WHERE project_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2"
      ") ORDER BY created_at ASC, seq ASC"));
  TRY(stmt.bind(1, project_id));
  // SQLite takes a negative LIMIT as no limit, which is how a negative value lists the whole
  // conversation; 0 gives an empty list.
  TRY(stmt.bind(2, limit));
  std::vector<ChatMessage> out;
  // Columns are read by position, so the indexes must follow the outer SELECT; seq serves only its
  // sorting. An error in a step or a column leaves the function, and the messages gathered so far
  // are dropped.
  while (TRY(stmt.step())) {
    ChatMessage m;
    m.id = TRY(stmt.text(0));
    m.project_id = TRY(stmt.text(1));
    m.role = TRY(stmt.text(2));
    m.content = TRY(stmt.text(3));
    m.provider = TRY(stmt.text(4));
    m.created_at = TRY(stmt.int64(5));
    out.push_back(std::move(m));
  }
  return out;
}

// The time is taken here, as NewChatMessage carries none. The answer is the same object the values
// are bound from, so the caller learns the stored created_at without reading the row back.
TalvuResult<ChatMessage> save(sqlite3* conn, const NewChatMessage& n) {
  ChatMessage m{n.id, n.project_id, n.role, n.content, n.provider, now_seconds()};
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO chat_messages (id, project_id, role, content, provider, created_at) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  TRY(stmt.bind(1, m.id));
  TRY(stmt.bind(2, m.project_id));
  TRY(stmt.bind(3, m.role));
  TRY(stmt.bind(4, m.content));
  TRY(stmt.bind(5, m.provider));
  TRY(stmt.bind(6, m.created_at));
  TRY(stmt.run());
  return m;
}

TalvuResult<std::int64_t> clear(sqlite3* conn, const std::string& project_id) {
  auto stmt = TRY(Statement::prepare(conn, "DELETE FROM chat_messages WHERE project_id = ?1"));
  TRY(stmt.bind(1, project_id));
  TRY(stmt.run());
  // This is the count for the DELETE just run, so it has to be read after run().
  return stmt.changes();
}

}  // namespace chat_messages

namespace {

Reply list_chat_messages_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto project_id = TRY(a.required<std::string>("projectId"));
  auto limit = TRY(a.optional<std::int64_t>("limit"));
  return with_db(ctx, [&](sqlite3* conn) {
    return chat_messages::list(conn, project_id, limit.value_or(chat_messages::kDefaultLimit));
  });
}

Reply save_chat_message_command(const Invocation& inv, CommandContext& ctx) {
  auto message = TRY(Args(inv).required<NewChatMessage>("message"));
  return with_db(ctx, [&](sqlite3* conn) { return chat_messages::save(conn, message); });
}

Reply clear_chat_command(const Invocation& inv, CommandContext& ctx) {
  auto project_id = TRY(Args(inv).required<std::string>("projectId"));
  return with_db(ctx, [&](sqlite3* conn) { return chat_messages::clear(conn, project_id); });
}

}  // namespace

void register_chat_message_commands(CommandTable& table) {
  table.add("db_list_chat_messages", Execution::Sync, list_chat_messages_command);
  table.add("db_save_chat_message", Execution::Sync, save_chat_message_command);
  table.add("db_clear_chat", Execution::Sync, clear_chat_command);
}

}  // namespace talvu::db

namespace talvu {

Result<db::NewChatMessage> JsonReader<db::NewChatMessage>::read(const json& j) {
  // Fields are fetched by their index in this list, so 3 means "content"; a name added or moved
  // here shifts the numbers below.
  auto r = TRY(RecordReader::open(j, "NewChatMessage", {"id", "project_id", "role", "content", "provider"}));
  db::NewChatMessage m;
  m.id = TRY(r.field<std::string>(0));
  m.project_id = TRY(r.field<std::string>(1));
  m.role = TRY(r.field<std::string>(2));
  m.content = TRY(r.field<std::string>(3));
  m.provider = TRY(r.field<std::string>(4));
  // The 5 is the number of names listed above and has to change with them.
  TRY(db::check_record_length(j, "NewChatMessage", 5));
  return m;
}

}  // namespace talvu
