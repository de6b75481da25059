import type { DialogFilter, MessageKind } from './transport';
import { getTransport } from './transport';

export interface ConfirmOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

const kYes = 'Yes';
const kNo = 'No';

/**
 * Asks a yes/no question in the shell's message box. True exactly when the
 * chosen button is the ok button; closing the box gives false.
 */
export async function confirmDialog(message: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  const opts: ConfirmOptions = typeof options === 'string' ? { title: options } : options;
  const okLabel = opts.okLabel ?? kYes;
  const cancelLabel = opts.cancelLabel ?? kNo;
  const answer = await getTransport().message(message, {
    title: opts.title ?? '',
    kind: opts.kind ?? 'info',
    okLabel,
    cancelLabel,
  });
  return answer === okLabel;
}

export interface PickPathOptions {
  directory: boolean;
  multiple?: false;
  title?: string;
  filters?: DialogFilter[];
}

/** The shell's file or folder chooser; null when the user cancels. */
export async function pickPath(options: PickPathOptions): Promise<string | null> {
  const chosen = await getTransport().openDialog({
    directory: options.directory,
    multiple: false,
    ...(options.title !== undefined ? { title: options.title } : {}),
    ...(options.filters !== undefined ? { filters: options.filters } : {}),
  });
  return typeof chosen === 'string' ? chosen : null;
}
