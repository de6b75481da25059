// The page's bridge to the back end: command wrappers, the error type, event
// hooks and dialog calls. Views import from here and nowhere deeper.

export * from './commands';
export type * from './contract';
export * from './dialogs';
export * from './events';
export { InvokeError, errorMessage, invokeCommand, toInvokeError } from './invoke';
export type { InvokeErrorKind } from './invoke';
export type * from './types';
