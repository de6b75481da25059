import type { CommandArgs, CommandName, CommandResult } from './contract';
import { getTransport } from './transport';

/** The kinds of the back end's errors; bridge failures are "other". */
export type InvokeErrorKind =
  | 'io'
  | 'http'
  | 'manifest'
  | 'verification'
  | 'settings'
  | 'invalid_path'
  | 'cancelled'
  | 'not_found'
  | 'other';

/**
 * A failed command. `message` is the text to show: for a back-end failure the
 * finished Chinese display text, for a bridge failure the bridge's own text.
 */
export class InvokeError extends Error {
  readonly kind: string;

  constructor(kind: string, message: string) {
    super(message);
    this.name = 'InvokeError';
    this.kind = kind;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** Turns whatever a command was rejected with into an `InvokeError`. */
export function toInvokeError(reason: unknown): InvokeError {
  if (reason instanceof InvokeError) return reason;
  if (isRecord(reason) && 'kind' in reason && 'message' in reason) {
    return new InvokeError(String(reason.kind), String(reason.message));
  }
  if (typeof reason === 'string') return new InvokeError('other', reason);
  if (reason instanceof Error) return new InvokeError('other', reason.message);
  return new InvokeError('other', String(reason));
}

/** The one door to the back end's commands. */
export async function invokeCommand<C extends CommandName>(
  cmd: C,
  ...rest: Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>]
): Promise<CommandResult<C>> {
  const args = (rest[0] ?? {}) as Record<string, unknown>;
  try {
    return (await getTransport().invoke(cmd, args)) as CommandResult<C>;
  } catch (reason) {
    throw toInvokeError(reason);
  }
}

/** The text to show for any caught failure. */
export function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (isRecord(err) && typeof err.message === 'string') return err.message;
  return String(err);
}
