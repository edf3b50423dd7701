import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

import talvu from './eslint/importBoundaries.js';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  {
    files: ['src/**/*.{ts,tsx}', 'vite-plugins/**/*.ts', 'vite.config.ts', 'eslint/**/*.js', 'eslint.config.js'],
    languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { talvu, 'react-hooks': reactHooks },
    rules: {
      'talvu/import-boundaries': 'error',
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
    },
  },
);
