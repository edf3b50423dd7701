// Every event the native side sends the page, by name, with its payload. `listen`
// and `listenOnce` take only these names, so a handler gets its payload's type
// without a cast and a misspelt name does not compile.
import type {
  ChatChunkEvent,
  ChatDoneEvent,
  ConsoleEvent,
  InspectResult,
  NetworkEvent,
  PortDetectedEvent,
  PtyExitEvent,
  PtyOutputEvent,
  ServerExitEvent,
  ServerLogEvent,
  ServerReadyEvent,
  SnapshotNode,
} from './types';

/** Download progress of an update, one event per step. */
export interface UpdaterProgressEvent {
  channel: number;
  event: 'Started' | 'Progress' | 'Finished';
  data: { contentLength?: number | null; chunkLength?: number };
}

export interface NativeEvents {
  // terminals, local and remote alike, routed by id
  'pty-output': PtyOutputEvent;
  'pty-exit': PtyExitEvent;
  // the watched project root
  'fs-changed': string;
  'git-changed': string;
  // dev servers and the preview view
  'port-detected': PortDetectedEvent;
  'preview://server-ready': ServerReadyEvent;
  'preview://server-exit': ServerExitEvent;
  'preview://server-log': ServerLogEvent;
  'preview://console': ConsoleEvent;
  'preview://network': NetworkEvent;
  // answers to one-shot requests; null when the page could not answer
  'preview://inspect-result': InspectResult | null;
  'preview://snapshot-result': SnapshotNode | null;
  'preview://screenshot-result': string | null;
  // the application menu
  'menu://settings': null;
  'menu://check-updates': null;
  // the updater add-on
  'updater://progress': UpdaterProgressEvent;
  // AI tool runs, the academy view and deep links
  'chat-chunk': ChatChunkEvent;
  'chat-done': ChatDoneEvent;
  'academy-page-loaded': null;
  'deep-link://new-url': string[];
}

export type NativeEventName = keyof NativeEvents;
