import { useState } from 'react';

import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

export function SshPasswordPrompt() {
  const prompt = useAppStore((s) => s.passwordPrompt);
  const [text, setText] = useState('');
  const answer = (password: string | null) => {
    setText('');
    useAppStore.getState().sshResolvePassword(password);
  };
  const key = prompt?.authMethod === 'key';
  return (
    <Dialog open={prompt !== null} onOpenChange={(open) => !open && answer(null)}>
      <DialogContent className="max-w-[380px]" data-testid="ssh-password-prompt">
        <DialogHeader>
          <DialogTitle>{key ? t('sshEnterPassphrase') : t('sshEnterPassword')}</DialogTitle>
          <DialogDescription className="font-mono">
            {prompt?.username}@{prompt?.host}:{prompt?.port}
          </DialogDescription>
        </DialogHeader>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            answer(text);
          }}
          className="flex flex-col gap-3"
        >
          <input
            type="password"
            autoFocus
            autoComplete="off"
            placeholder={key ? t('sshPassphrase') : t('sshPassword')}
            value={text}
            onChange={(e) => setText(e.target.value)}
            className="rounded-md border border-white/[0.08] bg-transparent px-2.5 py-1.5 text-sm outline-none"
            data-testid="ssh-prompt-input"
          />
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => answer(null)}>
              {t('sshCancel')}
            </Button>
            <Button type="submit" data-testid="ssh-prompt-connect">
              {t('sshConnect')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
