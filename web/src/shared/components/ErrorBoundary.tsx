import { RotateCw } from 'lucide-react';
import { Component, type ErrorInfo, type ReactNode } from 'react';

import { Button } from '@/shared/ui/button';
import { t } from '@/shared/i18n';
import { captureError } from '@/shared/lib/analytics';

interface Props {
  children: ReactNode;
  fallbackTitle?: string;
  name?: string;
}

interface State {
  error: Error | null;
}

/** Confines a failing part of the screen: shows a fallback until Reload. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    const tag = this.props.name ? `[ErrorBoundary:${this.props.name}]` : '[ErrorBoundary]';
    console.error(tag, error, info.componentStack);
    captureError(error, { context: this.props.name ?? 'unknown' }, { componentStack: info.componentStack });
  }

  private reload = () => this.setState({ error: null });

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div
        role="alert"
        data-error-boundary={this.props.name ?? 'root'}
        className="flex h-full w-full flex-1 flex-col items-center justify-center gap-4 p-6 text-center"
      >
        <div className="flex size-10 items-center justify-center rounded-lg bg-red-500/10 text-lg font-semibold text-red-400">
          !
        </div>
        <div className="flex max-w-[280px] flex-col gap-1">
          <p className="text-[13px] font-medium text-[var(--text-primary)]">
            {this.props.fallbackTitle ?? t('somethingWentWrong')}
          </p>
          <p className="text-[11px] break-words text-[var(--text-tertiary)]">{error.message || t('unknownError')}</p>
        </div>
        <Button variant="ghost" size="sm" onClick={this.reload}>
          <RotateCw />
          {t('reload')}
        </Button>
      </div>
    );
  }
}
