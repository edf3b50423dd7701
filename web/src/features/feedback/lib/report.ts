// A bug report, an improvement or an idea sent to the maker's web service.
import { API_BASE } from '@/shared/lib/config';
import { APP_VERSION } from '@/shared/lib/constants';

export type FeedbackType = 'bug' | 'improvement' | 'idea';

export const MAX_TITLE = 200;
export const MAX_DESCRIPTION = 4000;
const PRODUCT_FULL_NAME = 'Talvu Vesterhal';

/** The user's description cut so that, with the footer naming app and system, it stays within the limit. */
export function composeDescription(description: string, platform: string = navigator.platform): string {
  const footer = `\n\n---\n**App:** ${PRODUCT_FULL_NAME} v${APP_VERSION}\n**OS:** ${platform}`;
  return description.trim().slice(0, MAX_DESCRIPTION - footer.length) + footer;
}

/** Sends the report; resolves when the service accepted it, rejects otherwise. */
export async function sendFeedback(type: FeedbackType, title: string, description: string): Promise<void> {
  const res = await fetch(`${API_BASE}/api/feedback`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ type, title: title.trim(), description: composeDescription(description), source: 'ide' }),
  });
  if (res.ok) return;
  let reason = `HTTP ${res.status}`;
  try {
    const body = (await res.json()) as { error?: unknown };
    if (typeof body.error === 'string') reason = body.error;
  } catch {
    // the status says enough
  }
  throw new Error(reason);
}
