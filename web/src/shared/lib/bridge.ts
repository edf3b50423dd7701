// The one way the page talks to the native side: a typed wrapper per program
// command, a guarded event subscription and a one-shot wait that pairs a command
// with the event carrying its answer. No other module invokes a command or
// subscribes to a native event directly.
import type { NativeEventName, NativeEvents } from './events';
import type {
  ActiveForward,
  ChatMessage,
  CliTool,
  ColorScheme,
  CommitResult,
  FileEntry,
  GitInfo,
  HistoryEntry,
  LaunchConfig,
  NewChatMessage,
  NewHistoryEntry,
  NewLaunchConfig,
  NewPortForward,
  NewSession,
  NewSnippet,
  PreviewBounds,
  Project,
  ProjectPatch,
  ProjectStats,
  SavedSshConnection,
  ServerConfig,
  ServerInfo,
  ServerLogEntry,
  Snippet,
  SpawnOptions,
  SshActiveConnection,
  SshConnectionConfig,
  SshPortForward,
  TerminalSession,
  UpdateLaunchConfig,
} from './types';

export type { NativeEventName, NativeEvents } from './events';

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

// The page-side interface the shell injects before any page script runs.
export interface ShellInterface {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, fn: (e: NativeEvent) => void): () => void;
}

declare global {
  interface Window {
    __TALVU__?: ShellInterface;
  }
}

function shell(): ShellInterface | undefined {
  return typeof window === 'undefined' ? undefined : window.__TALVU__;
}

export const NOT_IN_SHELL = 'not running inside the Talvu shell';

/** True when the page runs inside the shell's web view, false in a plain browser. */
export function inShell(): boolean {
  return shell() !== undefined;
}

/** Invokes a command (or an add-on operation "plugin:<addon>|<op>") by name. */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const s = shell();
  if (!s) return Promise.reject(NOT_IN_SHELL);
  return s.invoke(cmd, args ?? {}) as Promise<T>;
}

function onceOnly(fn: () => void): Unlisten {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    fn();
  };
}

// Subscribes through the shell without the guard: fails when there is no shell.
async function subscribe<T>(event: string, handler: (e: NativeEvent<T>) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) throw new Error(NOT_IN_SHELL);
  const stop = s.listen(event, handler as (e: NativeEvent) => void);
  return onceOnly(stop);
}

/**
 * Subscribes to a native event. Outside the shell it resolves to a function that
 * does nothing and never calls the handler. The returned function may be called
 * any number of times.
 */
export async function listen<K extends NativeEventName>(
  event: K,
  handler: (e: NativeEvent<NativeEvents[K]>) => void,
): Promise<Unlisten> {
  if (!inShell()) return () => {};
  return subscribe(event, handler);
}

/**
 * Subscribes to `event`, then runs `trigger`, and gives the first payload of that
 * event, or null after `timeoutMs` (counted from the call), when the trigger
 * rejects or when the subscription fails. Never rejects.
 */
export function listenOnce<K extends NativeEventName>(
  event: K,
  timeoutMs: number,
  trigger: () => Promise<unknown>,
): Promise<NativeEvents[K] | null> {
  type T = NativeEvents[K];
  return new Promise<T | null>((resolve) => {
    let finished = false;
    let unlisten: Unlisten | null = null;
    const finish = (value: T | null) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      if (unlisten) unlisten();
      resolve(value);
    };
    const timer = setTimeout(() => finish(null), timeoutMs);
    subscribe<T>(event, (e) => finish(e.payload)).then(
      (stop) => {
        unlisten = stop;
        if (finished) {
          stop();
          return;
        }
        let started: Promise<unknown>;
        try {
          started = Promise.resolve(trigger());
        } catch {
          finish(null);
          return;
        }
        started.catch(() => finish(null));
      },
      () => finish(null),
    );
  });
}

const orNull = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

// Answers of the previewed page arrive as events; these are their waits.
const INSPECT_TIMEOUT_MS = 5000;
const SNAPSHOT_TIMEOUT_MS = 5000;
const SCREENSHOT_TIMEOUT_MS = 10000;
const HISTORY_DEFAULT_LIMIT = 20;
const CHAT_HISTORY_DEFAULT_LIMIT = 200;

export const terminal = {
  // The options go as given: absent keys stay absent.
  spawn: (options: SpawnOptions) => invoke<string>('spawn_terminal', { ...options }),
  write: (id: string, data: string) => invoke<null>('write_to_pty', { id, data }),
  resize: (id: string, cols: number, rows: number) => invoke<null>('resize_pty', { id, cols, rows }),
  close: (id: string) => invoke<null>('close_terminal', { id }),
  // How much of a terminal's output (string length) its emulator has taken in.
  acknowledge: (id: string, length: number) => invoke<null>('acknowledge_pty_output', { id, length }),
};

export const fs = {
  readDir: (path: string, connectionId?: string | null) =>
    invoke<FileEntry[]>('read_dir', { path, connectionId: orNull(connectionId) }),
  readFile: (path: string, connectionId?: string | null) =>
    invoke<string>('read_file', { path, connectionId: orNull(connectionId) }),
  writeFile: (path: string, content: string, connectionId?: string | null) =>
    invoke<null>('write_file', { path, content, connectionId: orNull(connectionId) }),
  startWatching: (path: string) => invoke<null>('start_watching', { path }),
  stopWatching: () => invoke<null>('stop_watching'),
};

export const git = {
  getInfo: (path: string, connectionId?: string | null) =>
    invoke<GitInfo>('get_git_info', { path, connectionId: orNull(connectionId) }),
  getStats: (path: string, connectionId?: string | null) =>
    invoke<ProjectStats>('get_project_stats', { path, connectionId: orNull(connectionId) }),
  stage: (path: string, files: string[], connectionId?: string | null) =>
    invoke<null>('git_stage', { path, files, connectionId: orNull(connectionId) }),
  unstage: (path: string, files: string[], connectionId?: string | null) =>
    invoke<null>('git_unstage', { path, files, connectionId: orNull(connectionId) }),
  stageAll: (path: string, connectionId?: string | null) =>
    invoke<null>('git_stage_all', { path, connectionId: orNull(connectionId) }),
  unstageAll: (path: string, connectionId?: string | null) =>
    invoke<null>('git_unstage_all', { path, connectionId: orNull(connectionId) }),
  commit: (path: string, message: string, connectionId?: string | null) =>
    invoke<CommitResult>('git_commit', { path, message, connectionId: orNull(connectionId) }),
  diff: (path: string, file: string, staged: boolean, connectionId?: string | null) =>
    invoke<string>('git_diff', { path, file, staged, connectionId: orNull(connectionId) }),
};

export const preview = {
  navigate: (url: string, bounds: PreviewBounds) => invoke<null>('preview_navigate', { url, bounds }),
  resize: (bounds: PreviewBounds) => invoke<null>('preview_resize', { bounds }),
  reload: () => invoke<null>('preview_reload'),
  executeJs: (expression: string) => invoke<null>('preview_execute_js', { expression }),
  click: (selector: string) => invoke<null>('preview_click', { selector }),
  fill: (selector: string, value: string) => invoke<null>('preview_fill', { selector, value }),
  hover: (selector: string) => invoke<null>('preview_hover', { selector }),
  inspect: (selector: string) =>
    listenOnce('preview://inspect-result', INSPECT_TIMEOUT_MS, () => invoke('preview_inspect', { selector })),
  snapshot: () => listenOnce('preview://snapshot-result', SNAPSHOT_TIMEOUT_MS, () => invoke('preview_snapshot')),
  setColorScheme: (scheme: ColorScheme) => invoke<null>('preview_set_color_scheme', { scheme }),
  screenshot: () =>
    listenOnce('preview://screenshot-result', SCREENSHOT_TIMEOUT_MS, () => invoke('preview_screenshot')),
  destroy: () => invoke<null>('preview_destroy'),
  startServer: (config: ServerConfig) => invoke<string>('preview_start_server', { config }),
  stopServer: (id: string) => invoke<null>('preview_stop_server', { id }),
  listServers: () => invoke<ServerInfo[]>('preview_list_servers'),
  serverLogs: (id: string, level?: string | null, search?: string | null) =>
    invoke<ServerLogEntry[]>('preview_server_logs', { id, level: orNull(level), search: orNull(search) }),
};

export const cli = {
  detectTools: () => invoke<CliTool[]>('detect_cli_tools'),
  detectShell: () => invoke<string>('detect_default_shell'),
};

export const system = {
  getOsLocale: () => invoke<string>('get_os_locale'),
};

export const db = {
  projects: {
    list: () => invoke<Project[]>('db_list_projects'),
    create: (name: string, path: string) => invoke<Project>('db_create_project', { name, path }),
    touch: (path: string) => invoke<null>('db_touch_project', { path }),
    update: (id: string, patch: ProjectPatch) => invoke<null>('db_update_project', { id, patch }),
    getOrCreate: (name: string, path: string) => invoke<Project>('db_get_or_create_project', { name, path }),
  },
  settings: {
    get: (key: string) => invoke<string | null>('db_get_setting', { key }),
    set: (key: string, value: string) => invoke<null>('db_set_setting', { key, value }),
    getAll: () => invoke<Record<string, string>>('db_get_all_settings'),
  },
  sessions: {
    list: (projectId: string) => invoke<TerminalSession[]>('db_list_sessions', { projectId }),
    save: (session: NewSession) => invoke<null>('db_save_session', { session }),
    close: (id: string) => invoke<null>('db_close_session', { id }),
    closeAll: (projectId: string) => invoke<null>('db_close_all_sessions', { projectId }),
  },
  history: {
    search: (query: string, projectId?: string | null) =>
      invoke<HistoryEntry[]>('db_search_history', { query, projectId: orNull(projectId) }),
    recent: (projectId?: string | null, limit?: number | null) =>
      invoke<HistoryEntry[]>('db_recent_history', {
        projectId: orNull(projectId),
        limit: limit ?? HISTORY_DEFAULT_LIMIT,
      }),
    add: (entry: NewHistoryEntry) => invoke<null>('db_add_history', { entry }),
  },
  snippets: {
    list: (cliName?: string | null) => invoke<Snippet[]>('db_list_snippets', { cliName: orNull(cliName) }),
    create: (snippet: NewSnippet) => invoke<Snippet>('db_create_snippet', { snippet }),
    use: (id: string) => invoke<Snippet>('db_use_snippet', { id }),
  },
  launchConfigs: {
    list: (projectId?: string | null) =>
      invoke<LaunchConfig[]>('db_list_launch_configs', { projectId: orNull(projectId) }),
    create: (config: NewLaunchConfig) => invoke<LaunchConfig>('db_create_launch_config', { config }),
    update: (id: string, patch: UpdateLaunchConfig) => invoke<null>('db_update_launch_config', { id, patch }),
    delete: (id: string) => invoke<null>('db_delete_launch_config', { id }),
  },
};

export const chat = {
  send: (provider: string, prompt: string, cwd?: string | null) =>
    invoke<null>('chat_send', { provider, prompt, cwd: orNull(cwd) }),
  stop: () => invoke<null>('chat_stop'),
  loadHistory: (projectId: string, limit?: number | null) =>
    invoke<ChatMessage[]>('db_list_chat_messages', { projectId, limit: limit ?? CHAT_HISTORY_DEFAULT_LIMIT }),
  saveMessage: (message: NewChatMessage) => invoke<ChatMessage>('db_save_chat_message', { message }),
  clearHistory: (projectId: string) => invoke<number>('db_clear_chat', { projectId }),
};

export const academy = {
  navigate: (url: string, bounds: PreviewBounds, sessionJs?: string | null) =>
    invoke<null>('academy_navigate', { url, bounds, sessionJs: orNull(sessionJs) }),
  resize: (bounds: PreviewBounds) => invoke<null>('academy_resize', { bounds }),
  reload: () => invoke<null>('academy_reload'),
  executeJs: (expression: string) => invoke<null>('academy_execute_js', { expression }),
  destroy: () => invoke<null>('academy_destroy'),
};

export const ssh = {
  connect: (config: SshConnectionConfig, password?: string | null) =>
    invoke<SshActiveConnection>('ssh_connect', { config, password: orNull(password) }),
  disconnect: (connectionId: string) => invoke<null>('ssh_disconnect', { connectionId }),
  listConnections: () => invoke<SshActiveConnection[]>('ssh_list_connections'),
  testConnection: (config: SshConnectionConfig, password?: string | null) =>
    invoke<boolean>('ssh_test_connection', { config, password: orNull(password) }),
  connectionStatus: (connectionId: string) => invoke<SshActiveConnection>('ssh_connection_status', { connectionId }),
  spawnTerminal: (connectionId: string, cols?: number | null, rows?: number | null) =>
    invoke<string>('ssh_spawn_terminal', { connectionId, cols: orNull(cols), rows: orNull(rows) }),
  write: (id: string, data: string) => invoke<null>('ssh_write', { id, data }),
  resize: (id: string, cols: number, rows: number) => invoke<null>('ssh_resize', { id, cols, rows }),
  // How much of a remote shell's output (string length) its emulator has taken in.
  acknowledge: (id: string, length: number) => invoke<null>('ssh_acknowledge_output', { id, length }),
  closeTerminal: (id: string) => invoke<null>('ssh_close_terminal', { id }),
  // The remote port comes before the optional remote host; the keys go in the
  // command's own order.
  startForward: (connectionId: string, localPort: number, remotePort: number, remoteHost?: string | null) =>
    invoke<string>('ssh_start_forward', { connectionId, localPort, remoteHost: orNull(remoteHost), remotePort }),
  stopForward: (forwardId: string) => invoke<null>('ssh_stop_forward', { forwardId }),
  listForwards: () => invoke<ActiveForward[]>('ssh_list_forwards'),
  savedConnections: {
    list: () => invoke<SavedSshConnection[]>('ssh_list_saved_connections'),
    save: (config: SshConnectionConfig) => invoke<SavedSshConnection>('ssh_save_connection', { config }),
    delete: (id: string) => invoke<null>('ssh_delete_connection', { id }),
  },
  portForwards: {
    list: (connectionId: string) => invoke<SshPortForward[]>('ssh_list_port_forwards', { connectionId }),
    save: (forward: NewPortForward) => invoke<SshPortForward>('ssh_save_port_forward', { forward }),
    delete: (id: string) => invoke<null>('ssh_delete_port_forward', { id }),
  },
};
