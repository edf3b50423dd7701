import { trackEvent } from '@/shared/lib/analytics';
import { MENTOR_WIDTH_DEFAULT, MENTOR_WIDTH_MAX, MENTOR_WIDTH_MIN } from '@/shared/lib/constants';
import type { ChatMessage } from '@/shared/lib/types';
import { clamp } from '@/shared/lib/utils';
import { persistSetting } from '@/store/persist';
import type { SliceCreator } from '@/store/types';

export interface ChatSlice {
  chatMessages: ChatMessage[];
  chatStreaming: boolean;
  streamingText: string;
  reasoningText: string;
  chatError: string | null;
  mentorOpen: boolean;
  mentorWidth: number;
  toggleMentor: () => void;
  setMentorWidth: (width: number) => void;
}

export const createChatSlice: SliceCreator<ChatSlice> = (set, get) => ({
  chatMessages: [],
  chatStreaming: false,
  streamingText: '',
  reasoningText: '',
  chatError: null,
  mentorOpen: false,
  mentorWidth: MENTOR_WIDTH_DEFAULT,
  toggleMentor: () => {
    const open = !get().mentorOpen;
    persistSetting('mentorOpen', String(open));
    if (open) trackEvent('feature_used', { feature: 'mentor' });
    set({ mentorOpen: open });
  },
  setMentorWidth: (width) => {
    const w = clamp(width, MENTOR_WIDTH_MIN, MENTOR_WIDTH_MAX);
    persistSetting('mentorWidth', String(w));
    set({ mentorWidth: w });
  },
});
