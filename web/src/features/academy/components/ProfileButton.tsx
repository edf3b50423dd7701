import { LogOut } from 'lucide-react';

import { Avatar, AvatarFallback, AvatarImage } from '@/shared/ui/avatar';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@/shared/ui/dropdown-menu';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

import { getInitials } from '../lib/initials';

export function ProfileButton() {
  const user = useAppStore((s) => s.academyUser);
  const signOut = useAppStore((s) => s.signOut);
  const meta = (user?.user_metadata ?? {}) as { full_name?: string; avatar_url?: string };
  const email = user?.email ?? '';
  const name = meta.full_name || email;

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-testid="profile-button"
          className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-[11px] text-[var(--text-tertiary)] transition-colors hover:bg-white/[0.04] hover:text-[var(--text-secondary)]"
        >
          <Avatar className="size-5">
            {meta.avatar_url && <AvatarImage src={meta.avatar_url} alt="" />}
            <AvatarFallback className="bg-white/[0.06] text-[9px] text-[var(--text-secondary)]">
              {getInitials(meta.full_name, email)}
            </AvatarFallback>
          </Avatar>
          <span className="truncate">{name}</span>
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="min-w-[12rem]">
        <DropdownMenuLabel className="flex flex-col gap-0.5">
          <span className="text-xs font-normal text-muted-foreground">{t('signedInAs')}</span>
          <span className="font-medium">{email}</span>
        </DropdownMenuLabel>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => void signOut()} data-testid="sign-out">
          <LogOut />
          {t('signOut')}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
