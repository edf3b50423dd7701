/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

import { dropOrphanSourceMaps, noRuntimeStyles } from './vite-plugins/noRuntimeStyles';

// The application version is written once, in the repository's version.json.
const versions = JSON.parse(readFileSync(resolve(__dirname, '../version.json'), 'utf8')) as { app: string };

export default defineConfig({
  base: '/',
  define: { __TALVU_APP_VERSION__: JSON.stringify(versions.app) },
  plugins: [noRuntimeStyles(), react(), tailwindcss(), dropOrphanSourceMaps()],
  resolve: { alias: { '@': resolve(__dirname, 'src') } },
  server: { port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: true,
    target: 'es2022',
    // The polyfill would be an inline script, which the page's policy refuses.
    modulePreload: { polyfill: false },
    // Fonts and small files stay separate assets: inlined data URLs would bypass
    // the asset table and bloat the style sheet.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        splash: resolve(__dirname, 'splash.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'eslint/**/*.test.ts'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
  },
});
