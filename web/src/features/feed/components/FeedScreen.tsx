import { Heart, Loader2, MessageCircle, Send } from 'lucide-react';
import { useEffect, useState } from 'react';

import { t } from '@/shared/i18n';
import { API_BASE } from '@/shared/lib/config';
import { getLevelFromXP } from '@/shared/lib/levels';
import { getSession } from '@/shared/lib/supabase';
import { cn, errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

export interface FeedItem {
  id: string;
  title: string;
  description: string | null;
  created_at: string;
  profiles: { full_name: string | null; xp: number } | null;
  community_likes?: Array<{ count: number }>;
  community_comments?: Array<{ count: number }>;
  author_xp?: number;
}

export interface Comment {
  id: string;
  content: string;
  created_at: string;
  profiles: { full_name: string | null } | null;
}

/** Whole minutes under an hour, whole hours under a day, else whole days. */
export function getTimeAgo(iso: string, now: number = Date.now()): string {
  const minutes = Math.floor((now - new Date(iso).getTime()) / 60000);
  if (minutes < 60) return `${minutes} мин`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч`;
  return `${Math.floor(hours / 24)} д`;
}

// Each request reads the session first and is skipped without one.
async function communityFetch(path: string, init: RequestInit = {}): Promise<Response | null> {
  const { session } = await getSession();
  if (!session) return null;
  return fetch(`${API_BASE}/api/academy/community${path}`, {
    ...init,
    headers: { ...(init.headers ?? {}), Authorization: `Bearer ${session.access_token}` },
  });
}

function FeedCard({ item }: { item: FeedItem }) {
  const [likes, setLikes] = useState(item.community_likes?.[0]?.count ?? 0);
  const [commentCount, setCommentCount] = useState(item.community_comments?.[0]?.count ?? 0);
  const [open, setOpen] = useState(false);
  const [comments, setComments] = useState<Comment[]>([]);
  const [loading, setLoading] = useState(false);
  const [draft, setDraft] = useState('');
  const name = item.profiles?.full_name || 'Студент';
  const path = `/projects/${item.id}`;

  const toggleComments = async () => {
    const opening = !open;
    setOpen(opening);
    if (!opening || comments.length > 0) return;
    setLoading(true);
    try {
      const res = await communityFetch(`${path}/comments`);
      if (res?.ok) setComments(((await res.json()) as { items?: Comment[] }).items ?? []);
    } catch (e) {
      console.error('[Feed] comments:', errorText(e));
    } finally {
      setLoading(false);
    }
  };

  const like = async () => {
    try {
      const res = await communityFetch(`${path}/react`, { method: 'POST' });
      if (res) setLikes((n) => n + 1);
    } catch (e) {
      console.error('[Feed] like:', errorText(e));
    }
  };

  const post = async () => {
    const content = draft.trim();
    if (!content) return;
    try {
      const res = await communityFetch(`${path}/comments`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ content }),
      });
      if (!res?.ok) return;
      const answer = (await res.json().catch(() => ({}))) as { comment?: Comment };
      const comment = answer.comment ?? { id: String(Date.now()), content, created_at: new Date().toISOString(), profiles: null };
      setComments((list) => [...list, comment]);
      setCommentCount((n) => n + 1);
      setDraft('');
    } catch (e) {
      console.error('[Feed] post comment:', errorText(e));
    }
  };

  return (
    <div className="rounded-xl border border-white/[0.06] bg-white/[0.03] p-4" data-testid="feed-card" data-item-id={item.id}>
      <div className="flex items-center gap-2">
        <div className="flex size-8 items-center justify-center rounded-full bg-tv-accent/15 text-sm font-semibold text-tv-accent">
          {name.charAt(0).toUpperCase()}
        </div>
        <span className="text-sm font-medium" data-testid="feed-author">{name}</span>
        <span className="rounded bg-white/[0.06] px-1.5 text-[10px]">Lv.{getLevelFromXP(item.author_xp ?? 0).current.level}</span>
        <span className="ml-auto text-xs text-tv-text-tertiary">{getTimeAgo(item.created_at)}</span>
      </div>
      <div className="mt-2 font-medium">{item.title}</div>
      {item.description && <p className="mt-1 text-sm text-tv-text-secondary">{item.description.slice(0, 300)}</p>}
      <div className="mt-3 flex gap-4 text-sm">
        <button type="button" className="flex items-center gap-1" onClick={() => void like()} data-testid="feed-like">
          <Heart className="size-4" /> <span data-testid="feed-like-count">{likes}</span>
        </button>
        <button
          type="button"
          className={cn('flex items-center gap-1', open && 'text-tv-accent')}
          onClick={() => void toggleComments()}
          data-testid="feed-comments-toggle"
        >
          <MessageCircle className="size-4" /> <span data-testid="feed-comment-count">{commentCount}</span>
        </button>
      </div>
      {open && (
        <div className="mt-3 flex flex-col gap-2 border-t border-white/[0.06] pt-3">
          {loading && <Loader2 className="size-4 animate-spin text-tv-text-tertiary" />}
          {comments.map((c) => (
            <div key={c.id} className="flex items-start gap-2 text-sm" data-testid="feed-comment">
              <div className="flex size-5 shrink-0 items-center justify-center rounded-full bg-white/10 text-[10px]">
                {c.profiles?.full_name ? c.profiles.full_name.charAt(0).toUpperCase() : '?'}
              </div>
              <span className="font-medium">{c.profiles?.full_name || 'Студент'}</span>
              <span className="text-tv-text-secondary">{c.content}</span>
            </div>
          ))}
          <div className="flex gap-2">
            <input
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey) {
                  e.preventDefault();
                  void post();
                }
              }}
              placeholder="Написать комментарий..."
              className="flex-1 rounded-md border border-white/[0.08] bg-transparent px-2 py-1 text-sm outline-none"
              data-testid="feed-comment-input"
            />
            <button
              type="button"
              disabled={draft.trim() === ''}
              onClick={() => void post()}
              className="text-tv-accent disabled:opacity-45"
              aria-label="send"
              data-testid="feed-comment-send"
            >
              <Send className="size-4" />
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

export function FeedScreen() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [items, setItems] = useState<FeedItem[]>([]);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    if (!userId) return;
    let alive = true;
    (async () => {
      try {
        const res = await communityFetch('/feed?limit=30');
        if (res && !res.ok) throw new Error(`HTTP ${res.status}`);
        if (res && alive) setItems(((await res.json()) as { items?: FeedItem[] }).items ?? []);
      } catch (e) {
        console.error('[Feed]', errorText(e));
      } finally {
        if (alive) setLoading(false);
      }
    })();
    return () => {
      alive = false;
    };
  }, [userId]);

  if (!userId)
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2" data-screen="feed">
        <div className="text-4xl">💬</div>
        <div className="text-sm text-tv-text-secondary">{t('signInFeed')}</div>
      </div>
    );
  if (loading)
    return (
      <div className="flex flex-1 items-center justify-center" data-screen="feed">
        <Loader2 className="size-6 animate-spin text-tv-accent" />
      </div>
    );
  return (
    <div className="min-h-0 flex-1 overflow-y-auto" data-screen="feed" data-testid="feed-screen">
      <div className="mx-auto flex max-w-[36rem] flex-col gap-3 p-6">
        <h1 className="text-lg font-semibold">Лента проектов</h1>
        {items.length === 0 && <div className="text-center text-sm text-tv-text-tertiary">Пока нет проектов</div>}
        {items.map((item) => (
          <FeedCard key={item.id} item={item} />
        ))}
      </div>
    </div>
  );
}
