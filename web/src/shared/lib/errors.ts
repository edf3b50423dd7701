import { toast } from 'sonner';

import { captureError } from './analytics';

/**
 * Shows a failure to the user: a console line, an error toast and a crash
 * report tagged with the context.
 */
export function handleError(error: unknown, context?: string): void {
  const message = error instanceof Error ? error.message : String(error);
  const prefix = context ? `${context}: ` : '';
  console.error(`[Talvu] ${prefix}${message}`);
  toast.error(prefix + message);
  captureError(error instanceof Error ? error : new Error(message), { context: context ?? 'unknown' });
}
