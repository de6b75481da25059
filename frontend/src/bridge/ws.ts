// Transport to the headless launcher host through the loopback WebSocket relay
// of the end-to-end tests. Messages are the host's JSON lines, one per frame:
// requests {"id","cmd","args"}; answers {"id","ok":true,"value"} or
// {"id","ok":false,"error"}; events {"event","payload"}.

import type { BridgeTransport, Unlisten } from './transport';

interface Waiter {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

type HostMessage =
  | { id: number; ok: true; value?: unknown }
  | { id: number; ok: false; error?: unknown }
  | { event: string; payload?: unknown };

const kClosed = 'QHV host connection closed';
const kNoDialogs = 'dialogs are not available in the headless host';

export class WebSocketTransport implements BridgeTransport {
  private readonly socket: WebSocket;
  private readonly opened: Promise<void>;
  private readonly waiters = new Map<number, Waiter>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private nextId = 1;
  private closed = false;

  constructor(url: string) {
    this.socket = new WebSocket(url);
    this.opened = new Promise((resolve, reject) => {
      this.socket.addEventListener('open', () => resolve(), { once: true });
      this.socket.addEventListener('error', () => reject(kClosed), { once: true });
    });
    this.opened.catch(() => undefined);
    this.socket.addEventListener('message', (ev) => this.onMessage(String(ev.data)));
    this.socket.addEventListener('close', () => this.onClose());
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    await this.opened;
    if (this.closed) throw kClosed;
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiters.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, cmd, args }));
    });
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    const wrapped = (payload: unknown) => handler(payload);
    set.add(wrapped);
    return Promise.resolve(() => {
      set.delete(wrapped);
    });
  }

  openDialog(): Promise<string | null> {
    return Promise.reject(kNoDialogs);
  }

  message(): Promise<string> {
    return Promise.reject(kNoDialogs);
  }

  private onMessage(text: string): void {
    let msg: HostMessage;
    try {
      msg = JSON.parse(text) as HostMessage;
    } catch {
      console.warn('host relay sent a frame that is not JSON');
      return;
    }
    if ('event' in msg) {
      for (const handler of [...(this.listeners.get(msg.event) ?? [])]) handler(msg.payload ?? null);
      return;
    }
    const waiter = this.waiters.get(msg.id);
    if (!waiter) return;
    this.waiters.delete(msg.id);
    if (msg.ok) waiter.resolve(msg.value ?? null);
    else waiter.reject(msg.error ?? 'host answered without an error');
  }

  private onClose(): void {
    this.closed = true;
    for (const waiter of this.waiters.values()) waiter.reject(kClosed);
    this.waiters.clear();
  }
}
