// A scriptable stand-in for the back end, for page tests. It records every
// call, answers from a script (one-shot answers, then handlers, then standing
// answers, then a small built-in settings and secret store), and lets a test
// send events and answer dialogs. Unknown commands are refused with the same
// plain text the shell uses.

import type { BridgeTransport, MessageDialogOptions, OpenDialogOptions, Unlisten } from './transport';
import type { LauncherSettings } from './types';

/** One scripted answer. `pending` keeps the call open until a test settles it. */
export type FakeAnswer =
  | { value: unknown; delayMs?: number }
  | { error: unknown; delayMs?: number }
  | { pending: true };

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** A script given before the page starts (end-to-end tests set it on window). */
export interface FakeScript {
  answers?: Record<string, FakeAnswer[]>;
  defaults?: Record<string, FakeAnswer>;
  settings?: LauncherSettings | null;
  appKey?: string | null;
  dialogAnswers?: (string | null)[];
  messageAnswers?: string[];
}

type Handler = (args: Record<string, unknown>) => unknown;

interface PendingCall {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export function makeDefaultSettings(): LauncherSettings {
  return {
    schema_version: 1,
    selected_channel: '',
    channels: {},
    library_root: '',
    mirror_domain: 'mirror.qhv-cn.example',
    dashboard_api_url: 'https://dashboard.qhv-cn.example/api/v1/qv/launcher/config',
    update_strategy: 'patch',
    launch_option_selection: null,
    proxy_mode: { kind: 'none' },
    concurrent_downloads: 4,
    download_hd_textures: false,
    launch_via_ea_app: true,
    last_known_official_install_path: null,
  };
}

function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

export class FakeBridge implements BridgeTransport {
  readonly calls: FakeCall[] = [];
  readonly dialogCalls: OpenDialogOptions[] = [];
  readonly messageCalls: { text: string; options: MessageDialogOptions }[] = [];
  settings: LauncherSettings | null;
  appKey: string | null;

  private readonly answers = new Map<string, FakeAnswer[]>();
  private readonly standing = new Map<string, FakeAnswer>();
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly pending: PendingCall[] = [];
  private readonly dialogAnswers: (string | null)[];
  private readonly messageAnswers: string[];

  constructor(script: FakeScript = {}) {
    this.settings = script.settings === undefined ? makeDefaultSettings() : clone(script.settings);
    this.appKey = script.appKey ?? null;
    for (const [cmd, list] of Object.entries(script.answers ?? {})) this.answers.set(cmd, [...list]);
    for (const [cmd, answer] of Object.entries(script.defaults ?? {})) this.standing.set(cmd, answer);
    this.dialogAnswers = [...(script.dialogAnswers ?? [])];
    this.messageAnswers = [...(script.messageAnswers ?? [])];
  }

  // ---- scripting --------------------------------------------------------

  /** Queues answers used once each, in order, before anything else. */
  answer(cmd: string, ...answers: FakeAnswer[]): this {
    const list = this.answers.get(cmd) ?? [];
    list.push(...answers);
    this.answers.set(cmd, list);
    return this;
  }

  /** An answer used for every call of `cmd` that has no one-shot answer left. */
  setDefault(cmd: string, answer: FakeAnswer): this {
    this.standing.set(cmd, answer);
    return this;
  }

  /** Answers `cmd` with a function of its arguments (may throw or be async). */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): FakeCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  pendingCount(cmd?: string): number {
    return this.pending.filter((p) => cmd === undefined || p.cmd === cmd).length;
  }

  /** Settles the oldest pending call of `cmd`. */
  resolvePending(cmd: string, value: unknown): void {
    this.takePending(cmd).resolve(clone(value));
  }

  rejectPending(cmd: string, reason: unknown): void {
    this.takePending(cmd).reject(clone(reason));
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(clone(payload));
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  queueDialogAnswer(answer: string | null): void {
    this.dialogAnswers.push(answer);
  }

  queueMessageAnswer(label: string): void {
    this.messageAnswers.push(label);
  }

  // ---- transport --------------------------------------------------------

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: clone(args) });
    const queued = this.answers.get(cmd);
    if (queued && queued.length > 0) return this.play(cmd, queued.shift() as FakeAnswer);
    const handler = this.handlers.get(cmd);
    if (handler) {
      try {
        return Promise.resolve(handler(clone(args))).then(clone);
      } catch (err) {
        return Promise.reject(err);
      }
    }
    const standing = this.standing.get(cmd);
    if (standing) return this.play(cmd, standing);
    return this.builtIn(cmd, args);
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    // A fresh wrapper per subscription, so two subscriptions of one handler stay apart.
    const wrapped = (payload: unknown) => handler(payload);
    set.add(wrapped);
    return Promise.resolve(() => {
      set.delete(wrapped);
    });
  }

  openDialog(options: OpenDialogOptions): Promise<string | null> {
    this.dialogCalls.push(clone(options));
    return Promise.resolve(this.dialogAnswers.length > 0 ? (this.dialogAnswers.shift() ?? null) : null);
  }

  message(text: string, options: MessageDialogOptions): Promise<string> {
    this.messageCalls.push({ text, options: clone(options) });
    const fallback = options.cancelLabel ?? options.okLabel;
    return Promise.resolve(this.messageAnswers.length > 0 ? (this.messageAnswers.shift() as string) : fallback);
  }

  // ---- internals --------------------------------------------------------

  private play(cmd: string, answer: FakeAnswer): Promise<unknown> {
    if ('pending' in answer) {
      return new Promise((resolve, reject) => this.pending.push({ cmd, resolve, reject }));
    }
    const settle = (): Promise<unknown> =>
      'error' in answer ? Promise.reject(clone(answer.error)) : Promise.resolve(clone(answer.value));
    if (!answer.delayMs) return settle();
    return new Promise((resolve) => setTimeout(resolve, answer.delayMs)).then(settle);
  }

  private takePending(cmd: string): PendingCall {
    const index = this.pending.findIndex((p) => p.cmd === cmd);
    if (index < 0) throw new Error(`no pending call of ${cmd}`);
    return this.pending.splice(index, 1)[0] as PendingCall;
  }

  private builtIn(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    switch (cmd) {
      case 'load_settings':
        return this.settings
          ? Promise.resolve(clone(this.settings))
          : Promise.reject({ kind: 'io', message: 'IO 错误: settings unavailable' });
      case 'save_settings':
        this.settings = clone(args.settings as LauncherSettings);
        return Promise.resolve(null);
      case 'get_app_key':
        return Promise.resolve(this.appKey);
      case 'set_app_key':
        this.appKey = String(args.key);
        return Promise.resolve(null);
      case 'delete_app_key':
        this.appKey = null;
        return Promise.resolve(null);
      default:
        return Promise.reject(`Command ${cmd} not found`);
    }
  }
}
