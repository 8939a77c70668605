// Fails when any source under src/ renders text as markup ({@html} or
// innerHTML, outerHTML, insertAdjacentHTML): texts from banks, Plaid and the
// native side must always reach the page as text.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

// `node scripts/check-markup.mjs [dir]`: web/src unless another folder is named.
const root = process.argv[2] ?? new URL('../src', import.meta.url).pathname;
const FORBIDDEN = /\{@html\b|\binnerHTML\b|\bouterHTML\b|\binsertAdjacentHTML\b|\bdocument\.write\b/;

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else if (/\.(svelte|ts|js|mjs|html)$/.test(name)) yield path;
  }
}

const hits = [];
for (const path of files(root)) {
  readFileSync(path, 'utf8')
    .split('\n')
    .forEach((line, i) => {
      if (FORBIDDEN.test(line)) hits.push(`${relative(root, path)}:${i + 1}: ${line.trim()}`);
    });
}
if (hits.length > 0) {
  console.error('check-markup: text rendered as markup is not allowed:');
  for (const hit of hits) console.error(`  ${hit}`);
  process.exit(1);
}
console.log(`check-markup: no markup rendering in ${root}`);
