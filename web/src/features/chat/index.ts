import { createElement, lazy, Suspense } from 'react';

import type { Feature } from '@/shared/lib/feature';

// The panel, its Markdown renderer and highlighter load on first use.
const ChatPanel = lazy(() => import('./components/ChatPanel').then((m) => ({ default: m.ChatPanel })));

function MentorPane() {
  return createElement(Suspense, { fallback: null }, createElement(ChatPanel));
}

export const chatFeature: Feature = {
  id: 'chat',
  panes: { mentor: MentorPane },
};
