export { CommandPalette } from './components/CommandPalette';
export { useKeyboardShortcuts } from './lib/useKeyboardShortcuts';
