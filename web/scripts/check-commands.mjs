// Fails when a command of the native command table has no caller in the
// pages: every command a page is meant to reach is invoked by a wrapper of
// lib/api or lib/auth, and that wrapper is used by some route or component.
// The commands no page calls on purpose are listed below with the reason.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

// `node scripts/check-commands.mjs [app dir] [web src dir]`
const appDir = process.argv[2] ?? new URL('../../app', import.meta.url).pathname;
const srcDir = process.argv[3] ?? new URL('../src', import.meta.url).pathname;

const NOT_FROM_PAGES = new Map([
  ['set_plaid_credentials', 'set up outside the pages, for an installation without default credentials'],
  ['plugin:autostart|enable', 'the pages use set_autolaunch'],
  ['plugin:autostart|disable', 'the pages use set_autolaunch'],
  ['plugin:autostart|is_enabled', 'the pages use get_autolaunch_status']
]);

function* files(dir, pattern) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path, pattern);
    else if (pattern.test(name)) yield path;
  }
}

const read = (path) => readFileSync(path, 'utf8');

const commands = new Set();
for (const path of files(appDir, /\.cpp$/)) {
  for (const m of read(path).matchAll(/\badd_(?:a)?sync\(\s*"([^"]+)"/g)) commands.add(m[1]);
}

// Wrapper name -> command, from the modules that invoke the bridge: each
// exported wrapper is the text from its `export` to the next one, and its
// command the first one it invokes (by name, or by the plugin table).
const wrapperModules = ['lib/api/index.ts', 'lib/auth.ts', 'lib/api/plugins.ts', 'lib/api/updater.ts'];
const plugins = new Map();
for (const m of read(join(srcDir, 'lib/api/plugins.ts')).matchAll(/(\w+): pluginCommand\('([^']+)', '([^']+)'\)/g)) {
  plugins.set(m[1], `plugin:${m[2]}|${m[3]}`);
}
const wrappers = new Map();
const chunks = []; // {name, text} of every export of the wrapper modules
for (const module of wrapperModules) {
  for (const chunk of read(join(srcDir, module)).split(/^export /m).slice(1)) {
    const name = chunk.match(/^(?:const|async function|function) (\w+)/)?.[1];
    const call = chunk.match(/\binvoke(?:<[^>]*>)?\(\s*(?:'([^']+)'|PLUGIN\.(\w+))/);
    if (name) chunks.push({ name, text: chunk });
    if (name && call) wrappers.set(name, call[1] ?? plugins.get(call[2]));
  }
}

const mentions = (text, name) => new RegExp(`\\b${name}\\b`).test(text);
const pages = [...files(srcDir, /\.(svelte|ts)$/)]
  .filter((path) => !wrapperModules.some((m) => path.endsWith(m)) && !path.includes('sandbox-mock'))
  .map((path) => ({ path, text: read(path) }));

// Used: named by a page, or by an export of the wrapper modules that is used
// itself (the updater's "Update now" runs the download and the restart).
const usedBy = new Map();
for (const { name } of chunks) {
  const direct = pages.filter(({ text }) => mentions(text, name)).map(({ path }) => relative(srcDir, path));
  if (direct.length > 0) usedBy.set(name, direct);
}
for (let grew = true; grew; ) {
  grew = false;
  for (const { name, text } of chunks) {
    if (usedBy.has(name)) continue;
    const via = chunks.find((c) => c.name !== name && usedBy.has(c.name) && mentions(c.text, name));
    if (via) {
      usedBy.set(name, [`${via.name} (${usedBy.get(via.name)[0]})`]);
      grew = true;
    }
  }
}

const problems = [];
for (const command of [...commands].sort()) {
  if (NOT_FROM_PAGES.has(command)) continue;
  const names = [...wrappers].filter(([, c]) => c === command).map(([w]) => w);
  if (names.length === 0) {
    problems.push(`${command}: no wrapper in ${wrapperModules.join(', ')}`);
    continue;
  }
  const used = names.flatMap((w) => usedBy.get(w) ?? []);
  if (used.length === 0) problems.push(`${command}: its wrapper ${names.join(', ')} is used by no page or component`);
  else if (process.env.VERBOSE) console.log(`${command}: ${used.join(', ')}`);
}
for (const command of NOT_FROM_PAGES.keys()) {
  if (!commands.has(command)) problems.push(`${command}: listed as not called from the pages, but no longer in the table`);
}

if (commands.size === 0) problems.push(`no commands found under ${appDir}`);
if (problems.length > 0) {
  console.error('check-commands: commands no page reaches:');
  for (const p of problems) console.error(`  ${p}`);
  process.exit(1);
}
console.log(`check-commands: all ${commands.size - NOT_FROM_PAGES.size} page commands have a caller`);
