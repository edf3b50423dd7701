import tseslint from 'typescript-eslint';

import talvu from './eslint/importBoundaries.js';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  {
    files: ['src/**/*.{ts,tsx}', 'vite-plugins/**/*.ts', 'vite.config.ts', 'eslint/**/*.js', 'eslint.config.js'],
    languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { talvu },
    rules: { 'talvu/import-boundaries': 'error' },
  },
);
