// A stand-in for the shell's page interface: answers commands from a table of
// handlers, records every call, and delivers events to the page's listeners.
import type { NativeEvent, ShellInterface } from '@/shared/lib/bridge';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell extends ShellInterface {
  calls: { cmd: string; args: Record<string, unknown> }[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

/** Installs a fake shell on window; a command without a handler fails like the real one. */
export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const listeners = new Map<string, Set<(e: NativeEvent) => void>>();
  const shell: FakeShell = {
    calls: [],
    invoke(cmd, args) {
      const a = (args ?? {}) as Record<string, unknown>;
      shell.calls.push({ cmd, args: a });
      const h = handlers[cmd];
      if (!h) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(h(a));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => set!.delete(fn);
    },
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn({ event, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
  window.__TALVU__ = shell;
  return shell;
}

export function removeFakeShell(): void {
  delete window.__TALVU__;
}
