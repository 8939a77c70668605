// Moves the start-up script that SvelteKit writes inline into index.html into
// a file of its own, so that the pages run under a content security policy of
// `script-src 'self'` without hashes or 'unsafe-inline'.
//
// The script stays a classic script at the same place in the document: it
// reads document.currentScript, which only classic scripts have.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, posix } from 'node:path';

const distDir = process.env.TAVOLEN_WEB_DIST_DIR || process.argv[2] || 'build';
const indexPath = join(distDir, 'index.html');
const html = readFileSync(indexPath, 'utf8');

const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
if (inline.length !== 1) {
  console.error(`externalize-bootstrap: expected one inline script in ${indexPath}, found ${inline.length}`);
  process.exit(1);
}
const [tag, body] = inline[0];

// The imported module's folder is where the hashed client files live.
const entry = body.match(/import\("([^"]*\/)[^"/]+"\)/);
if (!entry || !entry[1].startsWith('/')) {
  console.error('externalize-bootstrap: the start-up script imports no absolute entry module');
  process.exit(1);
}

const code = body.trim() + '\n';
const digest = createHash('sha256').update(code).digest('hex').slice(0, 10);
const url = posix.join(entry[1], `boot.${digest}.js`);
writeFileSync(join(distDir, url), code);
writeFileSync(indexPath, html.replace(tag, `<script src="${url}"></script>`));
console.log(`externalize-bootstrap: start-up script moved to ${url}`);
