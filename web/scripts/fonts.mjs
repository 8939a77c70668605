// The DM Sans files the pages serve at /fonts/, taken from the font's npm
// package (the variable fonts with the optical-size and weight axes, Latin).
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const require = createRequire(import.meta.url);
const packageDir = dirname(require.resolve('@fontsource-variable/dm-sans/package.json'));

/** Served path (under /fonts/) to the package's file. */
export const FONT_FILES = {
  'DMSans[opsz,wght].woff2': join(packageDir, 'files', 'dm-sans-latin-opsz-normal.woff2'),
  'DMSans-Italic[opsz,wght].woff2': join(packageDir, 'files', 'dm-sans-latin-opsz-italic.woff2')
};

export function copyFonts(distDir) {
  const target = join(distDir, 'fonts');
  mkdirSync(target, { recursive: true });
  for (const [name, source] of Object.entries(FONT_FILES)) copyFileSync(source, join(target, name));
}

// `node scripts/fonts.mjs` after the build copies them into the built pages.
if (import.meta.url === `file://${process.argv[1]}`) {
  const distDir = process.env.TAVOLEN_WEB_DIST_DIR || process.argv[2] || 'build';
  copyFonts(distDir);
  console.log(`fonts: DM Sans copied into ${join(distDir, 'fonts')}`);
}
