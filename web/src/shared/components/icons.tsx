import * as React from 'react';

import { cn } from '@/shared/lib/utils';

const LOGO_WIDTH = 1024;
const LOGO_HEIGHT = 258;

/** The product's mark and word mark on a 1024 × 258 canvas, in the current colour. */
export function TalvuLogo({ height = 20, className }: { height?: number; className?: string }) {
  const width = Math.round((height * LOGO_WIDTH) / LOGO_HEIGHT);
  return (
    <svg
      width={width}
      height={height}
      viewBox="0 0 1024 258"
      fill="currentColor"
      role="img"
      aria-label="Talvu"
      className={cn('shrink-0', className)}
    >
      <path d="M129 8 250 129 129 250 8 129Z M129 74 74 129 129 184 184 129Z" fillRule="evenodd" />
      <path
        d="M330 64H446M388 64V194M470 194 525 64 580 194M492 146H558M616 64V194H706M734 64 790 194 846 64M880 64V146C880 176 902 194 935 194S990 176 990 146V64"
        fill="none"
        stroke="currentColor"
        strokeWidth={30}
        strokeLinejoin="round"
      />
    </svg>
  );
}

const MARK = 'M256 88 424 256 256 424 88 256Z M256 180 180 256 256 332 332 256Z';

/** The mark alone on a rounded tile. */
export function TalvuIcon({ size = 56, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 512 512" className={className} aria-hidden="true">
      <rect x="1" y="1" width="510" height="510" rx="114" fill="#08080a" stroke="rgba(255,255,255,0.04)" strokeWidth="2" />
      <path d={MARK} fill="#ece8e1" fillRule="evenodd" />
    </svg>
  );
}

export function TalvuDot({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 512 512" className={className} aria-hidden="true">
      <rect width="512" height="512" rx="114" fill="#111114" />
      <path d={MARK} fill="#ece8e1" fillRule="evenodd" />
    </svg>
  );
}

/** A terminal tab's icon by its command. */
export function TabIconSvg({ icon, size = 12 }: { icon?: string; size?: number }) {
  const common = { width: size, height: size, viewBox: '0 0 16 16', 'aria-hidden': true } as const;
  switch (icon) {
    case 'shell':
      return (
        <svg {...common} fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round">
          <path d="M3 4.5 6.5 8 3 11.5M8 12h5" />
        </svg>
      );
    case 'claude':
      return (
        <svg {...common}>
          <circle cx="8" cy="8" r="8" fill="#D97757" />
          <path d="M4.8 8.3 7 10.4 11.2 5.8" fill="none" stroke="#fff" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      );
    case 'gemini':
      return (
        <svg {...common}>
          <circle cx="8" cy="8" r="8" fill="#4285F4" />
          <path d="M8 4v8M4.5 6l7 4M4.5 10l7-4" stroke="#fff" strokeWidth="1.4" strokeLinecap="round" />
        </svg>
      );
    case 'codex':
      return (
        <svg {...common}>
          <circle cx="8" cy="8" r="8" fill="#10A37F" />
          <path d="M8 4.5v7M4.5 8h7" stroke="#fff" strokeWidth="1.6" strokeLinecap="round" />
        </svg>
      );
    default:
      return (
        <svg {...common} fill="none" stroke="currentColor" strokeWidth="1.5">
          <rect x="2.5" y="2.5" width="11" height="11" rx="2.5" />
        </svg>
      );
  }
}

const FILE_COLOURS: Record<string, string> = {
  ts: '#3b82f6',
  tsx: '#3b82f6',
  js: '#eab308',
  jsx: '#eab308',
  json: '#a1a1a8',
  css: '#a855f7',
  html: '#f97316',
  md: '#6e6e76',
  rs: '#f97316',
  toml: '#6e6e76',
  lock: '#303036',
  gitignore: '#303036',
  svg: '#60a5fa',
};
const DEFAULT_FILE_COLOUR = '#303036';

/** The colour of a file's icon, by the lower-cased text after the name's last ".". */
export function fileIconColour(name: string): string {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return FILE_COLOURS[ext] ?? DEFAULT_FILE_COLOUR;
}

export function FileIcon({ name, isDir }: { name: string; isDir: boolean }) {
  if (isDir) {
    return (
      <svg width={12} height={12} viewBox="0 0 16 16" fill="var(--text-tertiary)" aria-hidden="true">
        <path d="M1.5 3.5A1.5 1.5 0 0 1 3 2h3.2l1.6 1.6H13A1.5 1.5 0 0 1 14.5 5v7.5A1.5 1.5 0 0 1 13 14H3a1.5 1.5 0 0 1-1.5-1.5z" />
      </svg>
    );
  }
  return (
    <svg width={12} height={12} viewBox="0 0 16 16" fill={fileIconColour(name)} aria-hidden="true">
      <path d="M3 1.5h6.5L13 5v9.5H3z" />
    </svg>
  );
}

export type IconProps = React.SVGProps<SVGSVGElement>;
