// The desktop shell's side of the bridge. This is the only module of the page
// that touches the object the shell injects; everything else goes through the
// transport interface.

import type { BridgeTransport, MessageDialogOptions, OpenDialogOptions, Unlisten } from './transport';

/**
 * What the launcher's shell injects as `window.__QHV__` before the page's
 * script runs. The shell implements exactly this:
 *
 * - `invoke(cmd, args)`: calls the back-end command `cmd` with the JSON object
 *   `args` (camelCase keys). Resolves with the command's JSON reply. Rejects
 *   with the back end's error object `{"kind": ..., "message": ...}`, or with
 *   a plain string for the shell's own refusals ("Command x not found", an
 *   argument that is missing or has the wrong type).
 * - `listen(event, handler)`: calls `handler(payload)` for every event of that
 *   name (for example "install://progress") sent by the back end, from now on.
 *   Returns a function that ends the subscription at once.
 * - `openDialog({directory, multiple: false, filters?, title?})`: the native
 *   file chooser (a folder chooser when `directory` is true); `filters` is a
 *   list of `{name, extensions}` with extensions without the dot. Resolves
 *   with the chosen path, or null when the user cancels.
 * - `message(text, {title, kind, okLabel, cancelLabel?})`: a modal message box
 *   with the icon `kind` ("info", "warning" or "error"), an ok button labelled
 *   `okLabel` and, when `cancelLabel` is given, a cancel button. Resolves with
 *   the label of the chosen button; closing the box counts as the cancel
 *   button (or the ok button when there is none).
 */
export interface QhvShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  openDialog(options: OpenDialogOptions): Promise<string | null>;
  message(text: string, options: MessageDialogOptions): Promise<string>;
}

declare global {
  interface Window {
    __QHV__?: QhvShellBridge;
  }
}

const kMissingBridge = 'QHV bridge is not available';

function bridge(): QhvShellBridge | null {
  return typeof window !== 'undefined' && window.__QHV__ ? window.__QHV__ : null;
}

export const shellTransport: BridgeTransport = {
  invoke(cmd, args) {
    const b = bridge();
    return b ? b.invoke(cmd, args) : Promise.reject(kMissingBridge);
  },
  listen(event, handler): Promise<Unlisten> {
    const b = bridge();
    if (!b) return Promise.reject(kMissingBridge);
    try {
      return Promise.resolve(b.listen(event, handler));
    } catch (err) {
      return Promise.reject(err);
    }
  },
  openDialog(options) {
    const b = bridge();
    return b ? b.openDialog(options) : Promise.reject(kMissingBridge);
  },
  message(text, options) {
    const b = bridge();
    return b ? b.message(text, options) : Promise.reject(kMissingBridge);
  },
};
