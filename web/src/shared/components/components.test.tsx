import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ErrorBoundary } from './ErrorBoundary';
import { fileIconColour, TalvuLogo } from './icons';

afterEach(() => cleanup());

function Bomb({ armed }: { armed: { current: boolean } }) {
  if (armed.current) throw new Error('pane exploded');
  return <p>pane works</p>;
}

describe('ErrorBoundary', () => {
  it('confines a failing pane: its fallback shows, the others keep working, Reload redraws only it', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const armed = { current: true };
    function Layout() {
      const [n, setN] = useState(0);
      return (
        <div>
          <button onClick={() => setN(n + 1)}>title bar {n}</button>
          <ErrorBoundary name="terminal" fallbackTitle="Terminal error">
            <Bomb armed={armed} />
          </ErrorBoundary>
          <ErrorBoundary name="preview" fallbackTitle="Preview error">
            <p>preview works</p>
          </ErrorBoundary>
        </div>
      );
    }
    render(<Layout />);
    expect(screen.getByText('Terminal error')).toBeTruthy();
    expect(screen.getByText('pane exploded')).toBeTruthy();
    expect(screen.getByText('preview works')).toBeTruthy();
    fireEvent.click(screen.getByText('title bar 0'));
    expect(screen.getByText('title bar 1')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('[ErrorBoundary:terminal]', expect.any(Error), expect.any(String));

    armed.current = false;
    fireEvent.click(screen.getByRole('button', { name: /Reload/ }));
    expect(screen.getByText('pane works')).toBeTruthy();
  });

  it('falls back to the generic title and message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Empty(): never {
      throw new Error('');
    }
    render(
      <ErrorBoundary>
        <Empty />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    expect(screen.getByText('An unknown error occurred')).toBeTruthy();
  });
});

describe('icons', () => {
  it('draws the logo at its canvas ratio', () => {
    const { container } = render(
      <>
        <TalvuLogo height={56} />
        <TalvuLogo height={24} />
      </>,
    );
    const svgs = container.querySelectorAll('svg');
    expect(svgs[0].getAttribute('width')).toBe('222');
    expect(svgs[1].getAttribute('width')).toBe('95');
  });

  it('colours files by their lower-cased extension', () => {
    expect(fileIconColour('App.TSX')).toBe('#3b82f6');
    expect(fileIconColour('Makefile')).toBe('#303036');
    expect(fileIconColour('.gitignore')).toBe('#303036');
    expect(fileIconColour('notes.md')).toBe('#6e6e76');
  });
});
