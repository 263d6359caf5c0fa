import type { Adapter, EventName, Unlisten } from './adapter';
import { toIpcError } from './errors';

/**
 * The window's bridge, as the desktop shell's start-up script defines it. This file is the only
 * one that knows its shape.
 */
interface WindowBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): () => void;
  onFileDrop(cb: (paths: string[]) => void): () => void;
}

declare global {
  interface Window {
    __QV_BRIDGE__?: WindowBridge;
  }
}

export function windowBridge(): WindowBridge | undefined {
  const bridge = typeof window === 'undefined' ? undefined : window.__QV_BRIDGE__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : undefined;
}

export function createShellAdapter(bridge: WindowBridge): Adapter {
  return {
    kind: 'shell',
    async invoke(name, args) {
      try {
        return await bridge.invoke(name, args ?? {});
      } catch (raw) {
        throw toIpcError(raw);
      }
    },
    listen(event: EventName, cb): Unlisten {
      return bridge.listen(event, cb);
    },
    onFileDrop(cb): Unlisten {
      return bridge.onFileDrop((paths) => {
        if (Array.isArray(paths)) cb(paths.filter((p): p is string => typeof p === 'string'));
      });
    },
  };
}

/** Starts the title-bar drag of the frameless window. */
export function startWindowDrag(adapter: Adapter): void {
  if (adapter.kind === 'shell') void adapter.invoke('plugin:window|start_dragging').catch(() => {});
}
