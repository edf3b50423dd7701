// Records that cross the boundary between the page and the native side, and the
// page-side records built from them. Database records keep snake_case keys; SSH,
// file, git and statistics records are camelCase. Native times are whole seconds
// since the epoch, page times are milliseconds.

// Projects, terminals and tools

export interface Project {
  id: string;
  name: string;
  path: string;
  created_at: number;
  last_opened: number;
  open_count: number;
  default_cli: string | null;
  settings: string | null;
}

export interface TerminalTab {
  id: string;
  label: string;
  command?: string;
  connectionId?: string;
}

export interface TerminalSession {
  id: string;
  project_id: string;
  label: string;
  command: string | null;
  cwd: string | null;
  sort_order: number;
  created_at: number;
  closed_at: number | null;
  is_active: boolean;
}

export interface NewSession {
  id: string;
  project_id: string;
  label: string;
  command: string | null;
  cwd: string | null;
  sort_order: number;
}

export interface CliTool {
  bin: string;
  name: string;
  provider: string;
  version: string;
  installed: boolean;
}

export interface RecentProject {
  name: string;
  path: string;
}

export interface SpawnOptions {
  command?: string | null;
  cwd?: string | null;
  shell?: string | null;
  env?: Record<string, string> | null;
}

// Files and git

export interface FileEntry {
  name: string;
  path: string;
  isDir: boolean;
  children?: FileEntry[];
}

export interface ChangedFile {
  file: string;
  status: string;
  kind: string;
}

export interface StagedFile {
  file: string;
  kind: string;
}

export interface GitInfo {
  isGit: boolean;
  branch?: string;
  commitHash?: string;
  commitMessage?: string;
  commitTime?: string;
  changedFiles?: ChangedFile[];
  changedCount?: number;
  stagedFiles?: StagedFile[];
  unstagedFiles?: StagedFile[];
  stagedCount?: number;
  unstagedCount?: number;
  ahead?: number;
  behind?: number;
}

export interface ProjectStats {
  totalFiles: number;
  totalDirs: number;
  totalSizeBytes: number;
  extensions: { ext: string; count: number }[];
  stack: string[];
}

export interface CommitResult {
  hash: string;
  message: string;
}

// Settings and launch configurations

export type Locale = 'en' | 'ru';

export interface AppSettings {
  shell: string;
  fontSize: number;
  fontFamily: string;
  locale: Locale;
  splitRatio: number;
  sidebarOpen: boolean;
  previewOpen: boolean;
  autoOpenPreview: boolean;
  wordWrap: boolean;
  showLineNumbers: boolean;
  tabSize: number;
}

export interface LaunchConfig {
  id: string;
  cli_name: string;
  profile_name: string;
  config: string;
  is_default: boolean;
  project_id: string | null;
  created_at: number;
  updated_at: number;
}

export interface LaunchConfigPayload {
  args: string[];
  env: Record<string, string>;
  cwd: string | null;
  shell: string | null;
}

export interface NewLaunchConfig {
  cli_name: string;
  profile_name: string;
  config: string;
  is_default?: boolean;
  project_id?: string | null;
}

export interface UpdateLaunchConfig {
  profile_name?: string;
  config?: string;
  is_default?: boolean;
}

export interface HistoryEntry {
  id: number;
  project_id: string;
  session_id: string | null;
  command: string;
  cli_name: string | null;
  exit_code: number | null;
  duration_ms: number | null;
  timestamp: number;
}

export interface NewHistoryEntry {
  project_id: string;
  command: string;
  session_id: string | null;
  cli_name: string | null;
}

export interface Snippet {
  id: string;
  title: string;
  content: string;
  cli_name: string | null;
  tags: string | null;
  usage_count: number;
  created_at: number;
  updated_at: number;
}

export interface NewSnippet {
  title: string;
  content: string;
  cli_name: string | null;
  tags: string | null;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  body: string | null;
  date: string | null;
}

export interface ProjectPatch {
  name?: string;
  default_cli?: string;
  settings?: string;
}

// Preview and developer tools

export interface PreviewBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ServerConfig {
  name: string;
  command: string;
  args: string[];
  cwd?: string;
  env?: Record<string, string>;
}

export type ServerStatus = 'starting' | 'running' | 'stopped';

export interface ServerInfo {
  id: string;
  name: string;
  port: number | null;
  status: ServerStatus;
  started_at: number;
}

export interface ServerLogEntry {
  timestamp: number;
  level: 'info' | 'warn' | 'error';
  message: string;
}

export type ConsoleLevel = 'log' | 'info' | 'warn' | 'error' | 'debug';
export const CONSOLE_LEVELS: readonly ConsoleLevel[] = ['log', 'info', 'warn', 'error', 'debug'];

export type DevToolsTab = 'console' | 'network' | 'inspect';

export interface ConsoleEvent {
  level: string;
  args: unknown[];
  timestamp: number;
  stack?: string;
}

export interface ConsoleEntry {
  id: string;
  level: ConsoleLevel;
  args: unknown[];
  timestamp: number;
  stack?: string;
}

export interface NetworkEvent {
  method: string;
  url: string;
  status: number | null;
  statusText: string;
  reqType: string;
  startTime: number;
  duration: number | null;
  responseSize: number | null;
  error: string | null;
}

export interface NetworkEntry {
  id: string;
  type: 'fetch' | 'xhr';
  method: string;
  url: string;
  status: number | null;
  statusText: string;
  startTime: number;
  duration: number | null;
  responseSize: number | null;
  error: string | null;
  requestHeaders?: Record<string, string>;
  responseHeaders?: Record<string, string>;
}

export type NetworkMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE' | 'HEAD' | 'OPTIONS';

export interface InspectResult {
  tagName: string;
  id: string | null;
  className: string | null;
  textContent: string;
  boundingBox: { x: number; y: number; width: number; height: number };
  computedStyles: Record<string, string>;
}

export interface SnapshotNode {
  tag: string;
  role: string | null;
  text: string | null;
  id?: string;
  ariaLabel?: string;
  href?: string;
  src?: string;
  type?: string;
  name?: string;
  value?: string;
  children: SnapshotNode[];
}

export type ColorScheme = 'light' | 'dark';
export type Viewport = 'desktop' | 'tablet' | 'mobile';

// Chat

export type ChatRole = 'user' | 'assistant';
export type ChatProvider = 'claude' | 'gemini' | 'codex' | 'mentor';

export interface ChatMessage {
  id: string;
  project_id: string;
  role: ChatRole;
  content: string;
  provider: ChatProvider;
  created_at: number;
}

export interface NewChatMessage {
  id: string;
  project_id: string;
  role: ChatRole;
  content: string;
  provider: ChatProvider;
}

export interface ChatChunkEvent {
  provider: string;
  content: string;
}

export interface ChatDoneEvent {
  provider: string;
}

// SSH

export type SshAuthMethod = 'key' | 'password' | 'agent';
export type SshConnectionStatus = 'connected' | 'connecting' | 'disconnected' | 'error';

export interface SshConnectionConfig {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authMethod: SshAuthMethod;
  privateKeyPath?: string;
}

export interface SshActiveConnection {
  id: string;
  config: SshConnectionConfig;
  status: SshConnectionStatus;
  remoteHome: string | null;
  connectedAt: number | null;
}

export interface SavedSshConnection {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authMethod: string;
  privateKeyPath: string | null;
  createdAt: number;
  updatedAt: number;
  lastConnected: number | null;
  connectCount: number;
}

export interface SshPortForward {
  id: string;
  connectionId: string;
  localPort: number;
  remoteHost: string;
  remotePort: number;
  autoStart: boolean;
  createdAt: number;
}

export interface NewPortForward {
  connectionId: string;
  localPort: number;
  remoteHost?: string;
  remotePort: number;
  autoStart?: boolean;
}

export interface ActiveForward {
  id: string;
  localPort: number;
  remoteHost: string;
  remotePort: number;
}

// Events and modes

export interface PtyOutputEvent {
  id: string;
  data: string;
}

export interface PtyExitEvent {
  id: string;
}

export interface PortDetectedEvent {
  id: string;
  port: number;
  url: string;
}

export type ServerReadyEvent = PortDetectedEvent;

export interface ServerLogEvent {
  id: string;
  entry: ServerLogEntry;
}

export interface ServerExitEvent {
  id: string;
}

export type SidebarTab = 'files' | 'project' | 'activity' | 'git' | 'ssh';

export type AppMode = 'developer' | 'home' | 'projects' | 'progress' | 'feed' | 'leaderboard';
export const APP_MODES: readonly AppMode[] = ['developer', 'home', 'projects', 'progress', 'feed', 'leaderboard'];
