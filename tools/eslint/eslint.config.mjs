// The page scripts compiled into the program: plain browser scripts, each
// wrapped in a function that runs in strict mode.
import js from '@eslint/js';
import globals from 'globals';

export default [
  {
    files: ['src/bridge/js/*.js', 'src/facilities/*/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser }
    },
    rules: {
      ...js.configs.recommended.rules,
      strict: ['error', 'function'],
      'no-var': 'error',
      'prefer-const': 'error'
    }
  },
  {
    files: ['src/bridge/js/bridge_transport.js', 'src/bridge/js/bridge_metadata.js'],
    // Replaced with JSON literals by the program when it hands the scripts out.
    languageOptions: {
      globals: {
        __KORVEL_INVOKE_KEY__: 'readonly',
        __KORVEL_WINDOW_LABEL__: 'readonly',
        __KORVEL_WEBVIEW_LABEL__: 'readonly'
      }
    }
  }
];
