import { sveltekit } from '@sveltejs/kit/vite';
import { createReadStream } from 'node:fs';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { FONT_FILES } from './scripts/fonts.mjs';

// Under `vite dev`, /fonts/ is answered from the font package; the build copies
// the same files (scripts/fonts.mjs).
function devFonts(): Plugin {
  return {
    name: 'tavolen-dev-fonts',
    apply: 'serve',
    configureServer(server) {
      server.middlewares.use('/fonts/', (req, res, next) => {
        const name = decodeURIComponent((req.url ?? '').replace(/^\//, '').split('?')[0]);
        const file = (FONT_FILES as Record<string, string>)[name];
        if (!file) return next();
        res.setHeader('Content-Type', 'font/woff2');
        createReadStream(file).pipe(res);
      });
    }
  };
}

export default defineConfig({
  plugins: [sveltekit(), devFonts()],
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
