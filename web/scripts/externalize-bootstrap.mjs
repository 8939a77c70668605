// Replaces the start-up script that SvelteKit writes inline into index.html
// with module scripts of their own, so that the pages run under a content
// security policy of `script-src 'self'` without hashes or 'unsafe-inline'.
//
// SvelteKit's script sets its global, then imports the client with import()
// and starts it in the element around the script. Here the start-up is a
// module script in the head that imports the client statically: the engine
// then fetches and compiles the client while the rest of the document and the
// style sheet load, instead of only once the script runs. A module's imports
// run before its own code, so the global is set by a module of its own,
// imported first.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, posix } from 'node:path';

const distDir = process.env.TAVOLEN_WEB_DIST_DIR || process.argv[2] || 'build';
const indexPath = join(distDir, 'index.html');
const html = readFileSync(indexPath, 'utf8');

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function refuse(why) {
  console.error(`externalize-bootstrap: ${why} in ${indexPath}`);
  process.exit(1);
}

const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
if (inline.length !== 1) refuse(`expected one inline script, found ${inline.length}`);
const [tag, body] = inline[0];

// The parts of SvelteKit's script: its global, the client module, and the
// element it starts in (the script's parent).
const global = body.match(/^\s*\{\s*(__sveltekit_\w+)\s*=\s*(\{[\s\S]*?\});\s*const element = document\.currentScript\.parentElement;/);
if (!global) refuse('the start-up script does not set its global first');
const entry = body.match(/import\("(\/[^"]*\/)([^"/]+)"\)\.then\(\(app\) => \{\s*app\.start\(element\)\s*\}\);\s*\}\s*$/);
if (!entry) refuse('the start-up script does not import one absolute entry module and start it');
const parent = html.match(new RegExp(`<div id="([\\w-]+)">\\s*${escapeRegExp(tag)}`));
if (!parent) refuse('the start-up script is not the only content of an element with an id');

const [, folder, client] = entry;
function write(name, code) {
  const digest = createHash('sha256').update(code).digest('hex').slice(0, 10);
  const file = `${name}.${digest}.js`;
  writeFileSync(join(distDir, posix.join(folder, file)), code);
  return file;
}
const env = write('env', `globalThis.${global[1]} = ${global[2]};\n`);
const boot = write(
  'boot',
  `import './${env}';\nimport * as app from './${client}';\n\n` +
    `app.start(document.getElementById(${JSON.stringify(parent[1])}));\n`
);

// The client's preload link goes: the module script in the head asks for it.
const preload = new RegExp(`\\s*<link href="${escapeRegExp(folder + client)}" rel="modulepreload">`);
let page = html.replace(tag, '').replace(preload, '');
page = page.replace('</head>', `\t<script type="module" src="${posix.join(folder, boot)}"></script>\n  </head>`);
writeFileSync(indexPath, page);
console.log(`externalize-bootstrap: start-up moved to ${posix.join(folder, boot)}`);
