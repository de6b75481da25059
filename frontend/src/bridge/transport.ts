// One interface for the ways the page can reach a back end: the desktop
// shell's injected object in the launcher, a scriptable fake in page tests,
// and a loopback WebSocket to the headless host in end-to-end tests. Only the
// bridge modules use it; views call the command wrappers and hooks instead.

import { shellTransport } from './shell';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory: boolean;
  multiple: false;
  filters?: DialogFilter[];
  title?: string;
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageDialogOptions {
  title: string;
  kind: MessageKind;
  okLabel: string;
  /** Absent: a box with the single ok button. */
  cancelLabel?: string;
}

export type Unlisten = () => void;

export interface BridgeTransport {
  /**
   * Calls a named command. Resolves with its reply; rejects with the back
   * end's {kind, message} object or with a plain text for failures of the
   * bridge itself (unknown command, unreadable arguments).
   */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a named event; the handle is ready once the promise resolves. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** File or folder chooser: the chosen path, or null when cancelled. */
  openDialog(options: OpenDialogOptions): Promise<string | null>;
  /** Message box: resolves with the label of the button that was chosen. */
  message(text: string, options: MessageDialogOptions): Promise<string>;
}

let active: BridgeTransport | null = null;

/** The transport in use; the shell's unless a test installed another. */
export function getTransport(): BridgeTransport {
  return active ?? shellTransport;
}

/** Installs another transport (tests and the end-to-end build only). */
export function setTransport(transport: BridgeTransport | null): void {
  active = transport;
}
