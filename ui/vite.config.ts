import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Every built file but the page and the logo lands in /assets/ as stem-tag.ext with an
// 8-character content tag; the native asset table and its policy hashes rely on that layout.
// The page loads one entry module, "index-<tag>.js", preloads the modules it imports at once and
// links one stylesheet, "index-<tag>.css" (the bundler would call the one stylesheet "style").
// Which files there are, their stems, tags and sizes are this interface's own: its pictures are
// SVG, its fonts the WOFF2 files it uses (README, "The web interface").
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: (asset) =>
          asset.names.includes('style.css') ? 'assets/index-[hash:8][extname]' : 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'node',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/unit/setup.ts'],
    restoreMocks: true,
    // Room for a slow start on a loaded machine; a test that passes ends long before.
    testTimeout: 20_000,
  },
});
