// Lint rules of the web viewer and its tests: the recommended set, with the
// browser's globals for the viewer and Node's for the tests. The rule packages
// are pinned in tests/viewer/package.json and installed there.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./tests/viewer/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

export default [
  { ignores: ['**/node_modules/', 'build*/'] },
  { ...js.configs.recommended, files: ['viewer/**/*.js', 'tests/viewer/**/*.mjs', 'tests/crosspart/**/*.mjs', 'eslint.config.mjs'] },
  {
    files: ['viewer/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
  },
  {
    files: ['tests/viewer/**/*.mjs', 'tests/crosspart/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
