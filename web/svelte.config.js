import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';

// The app's version names the build, so that the same sources give the same files.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

// The CMake build writes the pages into its own tree; a plain `npm run build`
// keeps the usual local folder. SvelteKit's working folder stays .svelte-kit:
// its server pass must resolve packages from this folder's node_modules.
const distDir = process.env.TAVOLEN_WEB_DIST_DIR || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // Single-page app: every path without an asset of its own is answered
    // with index.html, and the client router draws the route.
    adapter: adapter({ pages: distDir, assets: distDir, fallback: 'index.html', strict: true }),
    // The fallback page is served at every depth (/popover, /transactions/x),
    // so asset URLs must not be relative to the document.
    paths: { relative: false },
    // One script and one style sheet for every page: served from memory, a
    // few dozen small modules cost the web view a request each (each through
    // the shell's main thread) for no gain in what it parses.
    output: { preloadStrategy: 'modulepreload', bundleStrategy: 'single' },
    version: { name: version, pollInterval: 0 }
  }
};

export default config;
