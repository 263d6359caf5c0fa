import { defineConfig } from 'vitest/config';

// The page's contract with the native side (tests/contract): run by CTest with QV_CONTRACT_PROBE
// naming the native probe program.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/contract/**/*.test.ts'],
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
