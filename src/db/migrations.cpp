/*
 * Holds the database schema as a table of numbered SQL scripts and hands it out as a read-only
 * span. Nothing is executed here: the code that applies the scripts walks the span and runs each
 * one. Later scripts build on earlier ones, as version 2 alters a table made by version 1, so the
 * order of the table matters. SQLite acts on the `ON DELETE` rules in these scripts only on
 * connections with foreign keys switched on, and no script switches them on.
 */
#include "db/migrations.hpp"

namespace talvu::db {

namespace {

// The scripts are the schema's history: a released script never changes; a new
// schema change is a new entry with the next version.
constexpr std::string_view kInitialSchema = R"sql(-- ═══════════════════════════════════════════════════════════
-- Talvu Initial Schema — v1
-- ═══════════════════════════════════════════════════════════

-- Projects
CREATE TABLE projects (
    id          TEXT PRIMARY KEY,
    name        TEXT NOT NULL,
    path        TEXT NOT NULL UNIQUE,
    created_at  INTEGER NOT NULL,
    last_opened INTEGER NOT NULL,
    open_count  INTEGER DEFAULT 1,
    default_cli TEXT,
    settings    TEXT
);

CREATE INDEX idx_projects_last_opened ON projects(last_opened DESC);

-- Terminal sessions (for restore after restart)
CREATE TABLE terminal_sessions (
    id          TEXT PRIMARY KEY,
    project_id  TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    label       TEXT NOT NULL,
    command     TEXT,
    cwd         TEXT,
    sort_order  INTEGER DEFAULT 0,
    created_at  INTEGER NOT NULL,
    closed_at   INTEGER,
    is_active   INTEGER DEFAULT 1
);

CREATE INDEX idx_sessions_project ON terminal_sessions(project_id, is_active);

-- Command history (searchable across all sessions)
CREATE TABLE command_history (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id  TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    session_id  TEXT REFERENCES terminal_sessions(id) ON DELETE SET NULL,
    command     TEXT NOT NULL,
    cli_name    TEXT,
    exit_code   INTEGER,
    duration_ms INTEGER,
    timestamp   INTEGER NOT NULL
);

CREATE INDEX idx_history_project ON command_history(project_id, timestamp DESC);
CREATE INDEX idx_history_command ON command_history(command);

-- CLI profiles (saved configurations per CLI tool)
CREATE TABLE cli_profiles (
    id           TEXT PRIMARY KEY,
    cli_name     TEXT NOT NULL,
    profile_name TEXT NOT NULL,
    config       TEXT NOT NULL,
    is_default   INTEGER DEFAULT 0,
    created_at   INTEGER NOT NULL,
    updated_at   INTEGER NOT NULL
);

CREATE UNIQUE INDEX idx_cli_profiles_unique ON cli_profiles(cli_name, profile_name);

-- Snippets / saved prompts
CREATE TABLE snippets (
    id          TEXT PRIMARY KEY,
    title       TEXT NOT NULL,
    content     TEXT NOT NULL,
    cli_name    TEXT,
    tags        TEXT,
    usage_count INTEGER DEFAULT 0,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL
);

CREATE INDEX idx_snippets_usage ON snippets(usage_count DESC);

-- AI conversations (parsed from CLI output)
CREATE TABLE ai_conversations (
    id            TEXT PRIMARY KEY,
    project_id    TEXT REFERENCES projects(id) ON DELETE CASCADE,
    session_id    TEXT REFERENCES terminal_sessions(id) ON DELETE SET NULL,
    cli_name      TEXT NOT NULL,
    title         TEXT,
    started_at    INTEGER NOT NULL,
    ended_at      INTEGER,
    message_count INTEGER DEFAULT 0,
    summary       TEXT
);

CREATE INDEX idx_conversations_project ON ai_conversations(project_id, started_at DESC);

CREATE TABLE ai_messages (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id TEXT NOT NULL REFERENCES ai_conversations(id) ON DELETE CASCADE,
    role            TEXT NOT NULL,
    content         TEXT NOT NULL,
    tokens_used     INTEGER,
    cost_usd        REAL,
    timestamp       INTEGER NOT NULL
);

CREATE INDEX idx_messages_conversation ON ai_messages(conversation_id, timestamp);

-- Git cache (avoid hitting git CLI every render)
CREATE TABLE git_cache (
    project_id  TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    branch      TEXT,
    commit_hash TEXT,
    status_json TEXT,
    stats_json  TEXT,
    updated_at  INTEGER NOT NULL
);

-- User settings (key-value for flexibility)
CREATE TABLE settings (
    key        TEXT PRIMARY KEY,
    value      TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";

// Rows that exist before this step get NULL in the new column and so become global. The index
// keeps its name, so the old one has to be dropped before it is created again. `COALESCE` is
// needed because SQLite treats NULLs in a unique index as different from each other: two global
// rows for the same tool, both named `fast`, would otherwise be accepted. With it both map to
// `__global__` and the second is rejected, while a project can still have its own `fast`. Existing
// rows cannot break the new index, as the old one was stricter.
constexpr std::string_view kLaunchConfigsProjectId = R"sql(-- Migration 002: Add project_id to cli_profiles for per-project launch configs
-- project_id = NULL means global config, project_id = UUID means project-specific
ALTER TABLE cli_profiles ADD COLUMN project_id TEXT REFERENCES projects(id) ON DELETE CASCADE;

-- Recreate unique index to include project_id
DROP INDEX IF EXISTS idx_cli_profiles_unique;
CREATE UNIQUE INDEX idx_cli_profiles_unique ON cli_profiles(cli_name, profile_name, COALESCE(project_id, '__global__'));
)sql";

// Adds two tables without touching earlier ones. A forward belongs to exactly one connection and
// goes away with it through the cascade. The ids are the only unique values, so one host may be
// saved several times and a local port may appear in several rules. The times have no default, so
// an insert must supply them, whereas leaving out `port` gives 22 and leaving out `connect_count`
// gives 0.
constexpr std::string_view kSshConnections = R"sql(-- SSH connection configs (saved, no passwords)
CREATE TABLE ssh_connections (
    id               TEXT PRIMARY KEY,
    name             TEXT NOT NULL,
    host             TEXT NOT NULL,
    port             INTEGER NOT NULL DEFAULT 22,
    username         TEXT NOT NULL,
    auth_method      TEXT NOT NULL DEFAULT 'key',
    private_key_path TEXT,
    created_at       INTEGER NOT NULL,
    updated_at       INTEGER NOT NULL,
    last_connected   INTEGER,
    connect_count    INTEGER NOT NULL DEFAULT 0
);

-- Port forwarding rules (persisted per connection)
CREATE TABLE ssh_port_forwards (
    id            TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL REFERENCES ssh_connections(id) ON DELETE CASCADE,
    local_port    INTEGER NOT NULL,
    remote_host   TEXT NOT NULL DEFAULT 'localhost',
    remote_port   INTEGER NOT NULL,
    auto_start    INTEGER NOT NULL DEFAULT 0,
    created_at    INTEGER NOT NULL
);
)sql";

// `project_id` is plain text without a `REFERENCES` clause, so SQLite neither checks it against
// `projects` nor deletes these rows along with a project. The values listed for `role` and
// `provider` are notes, not constraints. The index holds the messages of one project in time
// order, so such a query needs no separate sort.
constexpr std::string_view kChatMessages = R"sql(-- Chat messages history
CREATE TABLE chat_messages (
    id         TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    role       TEXT NOT NULL,    -- 'user' | 'assistant'
    content    TEXT NOT NULL,
    provider   TEXT NOT NULL,    -- 'claude' | 'gemini' | 'codex'
    created_at INTEGER NOT NULL
);

CREATE INDEX idx_chat_messages_project ON chat_messages(project_id, created_at);
)sql";

// Kept in ascending order by hand, since nothing here sorts it or checks for a repeated version. A
// fifth script goes at the end as version 5, after everything it may depend on.
constexpr Migration kMigrations[] = {
    {1, "initial_schema", kInitialSchema},
    {2, "launch_configs_project_id", kLaunchConfigsProjectId},
    {3, "ssh_connections", kSshConnections},
    {4, "chat_messages", kChatMessages},
};

}  // namespace

// The span points at the constant array, and the views in it at string literals, so all of it
// stays valid for the whole run and nothing is copied. Its length comes from the array type, so a
// new entry needs no change here.
std::span<const Migration> migrations() { return kMigrations; }

}  // namespace talvu::db
