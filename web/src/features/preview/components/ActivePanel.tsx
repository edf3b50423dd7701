import { Globe } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { Loader } from '@/shared/components/Loader';
import { t } from '@/shared/i18n';
import { preview } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

import { startPicking } from '../lib/inspectPicker';
import { coveredByOverlay, measure, sameBounds, VIEWPORT_SIZES } from '../lib/placement';
import { PARKED_BOUNDS } from '../store/previewSlice';
import { DevtoolsArea } from './DevtoolsArea';
import { StartServerButton } from './StartServer';
import { PreviewToolbar } from './PreviewToolbar';

// Watches the page for dialogs and menus the native view would hide. Radix puts
// them straight under the body, so a watch of the body's children is enough.
function useCoveredByOverlay(getBounds: () => ReturnType<typeof measure> | null): boolean {
  const [covered, setCovered] = useState(false);
  const boundsRef = useRef(getBounds);
  boundsRef.current = getBounds;
  useEffect(() => {
    let frame = 0;
    const check = () => {
      frame = 0;
      setCovered(coveredByOverlay(document, boundsRef.current()));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(check);
    };
    const observer = new MutationObserver(schedule);
    observer.observe(document.body, { childList: true });
    check();
    return () => {
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  return covered;
}

function EmptyContent() {
  const starting = useAppStore((s) => s.serverStatus === 'starting');
  if (starting)
    return (
      <div className="flex flex-col items-center gap-3 text-[var(--text-secondary)]" data-testid="preview-starting">
        <Loader size="lg" />
        <span className="text-xs">{t('waitingForServer')}</span>
      </div>
    );
  return (
    <div className="flex flex-col items-center gap-3 text-[var(--text-tertiary)]" data-testid="preview-empty">
      <Globe className="size-8" />
      <span className="text-sm text-[var(--text-secondary)]">{t('serverNotRunning')}</span>
      <span className="text-xs">
        {t('runDevServer')} <code className="rounded bg-white/[0.06] px-1 font-mono">{t('npmRunDev')}</code>{' '}
        {t('inTerminal')}
      </span>
      <StartServerButton variant="empty" />
    </div>
  );
}

/** The preview column: toolbar, the rectangle the native view is laid over, developer tools. */
export function ActivePanel() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  const viewport = useAppStore((s) => s.viewport);
  const webviewReady = useAppStore((s) => s.webviewReady);
  const devtoolsOpen = useAppStore((s) => s.devtoolsOpen);
  const inspectMode = useAppStore((s) => s.inspectMode);
  const placeholderRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);

  const covered = useCoveredByOverlay(() => (placeholderRef.current ? measure(placeholderRef.current) : null));
  const coveredRef = useRef(covered);
  coveredRef.current = covered;

  // Navigating: a new address (or a mount with one) puts the view over the placeholder.
  useEffect(() => {
    const el = placeholderRef.current;
    if (!previewUrl || !el) return;
    const bounds = measure(el);
    preview.navigate(previewUrl, coveredRef.current ? PARKED_BOUNDS : bounds).then(
      () => {
        const s = useAppStore.getState();
        s.setWebviewReady(true);
        if (!coveredRef.current && !s.panelDragging) return;
        useAppStore.setState({ webviewBounds: bounds });
      },
      (e) => console.error('[Preview] navigate:', errorText(e)),
    );
  }, [previewUrl]);

  // Following the placeholder while the view lives: its size, and moves that come
  // with a change of the content area's size (a centred device frame in a panel
  // whose width changes), and scrolls of the page.
  useEffect(() => {
    if (!webviewReady) return;
    if (!previewUrl) {
      // The address went with the project it belonged to: the empty state shows,
      // and the view waits out of sight for the next address.
      preview.resize(PARKED_BOUNDS).catch(() => {});
      return;
    }
    let last: ReturnType<typeof measure> | null = null;
    const report = () => {
      const el = placeholderRef.current;
      if (!el) return;
      const bounds = measure(el);
      if (coveredRef.current) {
        useAppStore.setState({ webviewBounds: bounds });
        last = null;
        return;
      }
      if (sameBounds(bounds, last)) return;
      last = bounds;
      useAppStore.getState().updateWebviewBounds(bounds);
    };
    const observer = new ResizeObserver(report);
    if (placeholderRef.current) observer.observe(placeholderRef.current);
    if (contentRef.current) observer.observe(contentRef.current);
    window.addEventListener('scroll', report, { passive: true });
    return () => {
      observer.disconnect();
      window.removeEventListener('scroll', report);
    };
  }, [webviewReady, previewUrl]);

  // A dialog or menu over the view: the view steps aside until it is gone.
  const wasCovered = useRef(false);
  useEffect(() => {
    const was = wasCovered.current;
    wasCovered.current = covered;
    if (!webviewReady || covered === was) return;
    if (covered) {
      preview.resize(PARKED_BOUNDS).catch(() => {});
      return;
    }
    const s = useAppStore.getState();
    if (s.panelDragging) return;
    const el = placeholderRef.current;
    const bounds = el ? measure(el) : s.webviewBounds;
    if (bounds) s.updateWebviewBounds(bounds);
  }, [covered, webviewReady]);

  // Destroying: the close button (ready turns false), and an unmount of a live view.
  const wasReady = useRef(webviewReady);
  useEffect(() => {
    if (wasReady.current && !webviewReady)
      preview.destroy().catch((e) => console.error('[Preview] cleanup:', errorText(e)));
    wasReady.current = webviewReady;
  }, [webviewReady]);
  useEffect(
    () => () => {
      if (useAppStore.getState().webviewReady)
        preview.destroy().catch((e) => console.error('[Preview] cleanup:', errorText(e)));
    },
    [],
  );

  // Inspect mode picks elements in the live page.
  useEffect(() => {
    if (!inspectMode || !webviewReady || !previewUrl) return;
    return startPicking((result) => {
      const s = useAppStore.getState();
      s.setInspectResult(result);
      s.setDevtoolsTab('inspect');
      if (!s.devtoolsOpen) s.setDevtoolsOpen(true);
    });
  }, [inspectMode, webviewReady, previewUrl]);

  const size = VIEWPORT_SIZES[viewport];
  return (
    <div className="flex h-full w-full flex-col bg-[var(--bg-surface)]" data-pane="preview" data-testid="preview-panel">
      <PreviewToolbar />
      <div
        ref={contentRef}
        className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden"
        data-testid="preview-content"
      >
        {previewUrl ? (
          <div
            ref={placeholderRef}
            data-testid="preview-placeholder"
            data-viewport={viewport}
            className="bg-white"
            style={{
              width: size.width,
              height: size.height,
              maxWidth: '100%',
              maxHeight: size.maxHeight,
              borderRadius: size.radius || undefined,
              boxShadow: size.radius ? '0 0 0 1px rgba(255,255,255,0.06)' : undefined,
            }}
          />
        ) : (
          <EmptyContent />
        )}
      </div>
      {devtoolsOpen && previewUrl && <DevtoolsArea />}
    </div>
  );
}
