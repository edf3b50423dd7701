// Requests to the maker's web service with the user's access token.
import { API_BASE } from './config';

/** The answer's body text, or "HTTP " and the status when it has none. */
export async function failureText(res: Response): Promise<string> {
  try {
    const body = await res.text();
    if (body) return body;
  } catch {
    // an unreadable body says no more than the status
  }
  return `HTTP ${res.status}`;
}

/** A JSON request to `API_BASE` + `path`; a status outside 2xx fails with the answer's text. */
export async function authFetch<T>(path: string, token: string, init: RequestInit = {}): Promise<T> {
  const res = await fetch(`${API_BASE}${path}`, {
    ...init,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, ...(init.headers ?? {}) },
  });
  if (!res.ok) throw new Error(await failureText(res));
  return (await res.json()) as T;
}
