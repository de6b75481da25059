// Lint for the page. The type-aware rules read the TypeScript projects of
// tsconfig.json; `typescript` in package.json is the 6.x line that keeps the
// compiler API the linter needs, while `tsc` (the build) comes from 7.x.

import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The object the desktop shell injects (`window.__QHV__`). Only src/bridge may
// reach it, whatever the spelling: a property, a bare global, a declaration,
// a destructuring or a string key.
const kShellObject = '__QHV__';
const shellObjectMessage = 'Only src/bridge reaches the shell object; use the command wrappers and hooks of src/bridge.';

export default defineConfig(
  globalIgnores(['dist/', 'dist-e2e/', 'test-results/', 'playwright-report/']),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: {
      parserOptions: {
        projectService: { allowDefaultProject: ['eslint.config.js'] },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['e2e/**/*.{ts,mjs}', '*.config.{ts,js}'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    // The bridge itself, and this file, which names the object.
    ignores: ['src/bridge/**', 'eslint.config.js'],
    rules: {
      'no-restricted-globals': ['error', { name: kShellObject, message: shellObjectMessage }],
      'no-restricted-syntax': [
        'error',
        { selector: `Identifier[name="${kShellObject}"]`, message: shellObjectMessage },
        { selector: `Literal[value="${kShellObject}"]`, message: shellObjectMessage },
        { selector: `TemplateElement[value.raw="${kShellObject}"]`, message: shellObjectMessage },
      ],
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: ['**/bridge/shell', '**/bridge/shell.ts'], message: shellObjectMessage }] },
      ],
    },
  },
);
