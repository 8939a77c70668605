import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  // The CMake build asks for warnings only, so that its log shows what matters.
  logLevel: process.env.TAVOLEN_WEB_LOG_LEVEL === 'warn' ? 'warn' : 'info',
  build: {
    // The pages are served from memory inside the executable: no source maps.
    sourcemap: false,
    reportCompressedSize: false,
    rolldownOptions: { checks: { pluginTimings: false } }
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    reporters: ['verbose']
  }
});
