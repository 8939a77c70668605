// Fails when any source under src/ renders text as markup ({@html} or
// innerHTML, outerHTML, insertAdjacentHTML): texts from banks, Plaid and the
// native side must always reach the page as text. Fails too when a component
// puts a heading inside an interactive element (a button, a link, or an
// element with a widget role), whose content assistive technology reads as
// one flat name, or block content inside a <button>, which HTML allows only
// phrasing content.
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

const HEADING = /^h[1-6]$/;
const BLOCK = new Set(['address', 'article', 'aside', 'blockquote', 'details', 'dialog', 'div', 'dl', 'fieldset',
  'figure', 'footer', 'form', 'header', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'table', 'ul']);
const WIDGET_ROLES = new Set(['button', 'checkbox', 'link', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'option',
  'radio', 'switch', 'tab']);

function staticAttribute(node, name) {
  const attribute = node.attributes?.find((a) => a.type === 'Attribute' && a.name === name);
  const value = Array.isArray(attribute?.value) ? attribute.value : [];
  return value.length === 1 && value[0].type === 'Text' ? value[0].data : null;
}

function interactive(node) {
  if (node.name === 'button' || node.name === 'summary') return node.name;
  if (node.name === 'a' && node.attributes?.some((a) => a.name === 'href')) return 'a';
  const role = staticAttribute(node, 'role');
  return role && WIDGET_ROLES.has(role) ? `role="${role}"` : null;
}

/** Element nodes and blocks alike: every child array and object but the metadata. */
function* children(node) {
  for (const [key, value] of Object.entries(node)) {
    if (key === 'metadata' || key === 'parent' || value === null || typeof value !== 'object') continue;
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === 'object' && typeof child.type === 'string') yield child;
    }
  }
}

function lineOf(source, offset) {
  return source.slice(0, offset).split('\n').length;
}

// `inside`: the nearest interactive ancestor, as { what, name }.
function walk(node, inside, report) {
  if (node.type === 'RegularElement') {
    if (inside && HEADING.test(node.name)) report(node, `<${node.name}> inside ${inside.what}`);
    else if (inside?.name === 'button' && BLOCK.has(node.name)) report(node, `<${node.name}> inside <button>`);
    const what = interactive(node);
    if (what) inside = { what: what.startsWith('role') ? `an element with ${what}` : `<${what}>`, name: node.name };
  }
  for (const child of children(node)) walk(child, inside, report);
}

// The compiler takes a while to load: only for components, after the text check.
const components = [...files(root)].filter((path) => path.endsWith('.svelte'));
const { parse } = components.length > 0 ? await import('svelte/compiler') : {};
const misplaced = [];
for (const path of components) {
  const source = readFileSync(path, 'utf8');
  const ast = parse(source, { modern: true, filename: path });
  walk(ast.fragment, null, (node, what) => misplaced.push(`${relative(root, path)}:${lineOf(source, node.start)}: ${what}`));
}
if (misplaced.length > 0) {
  console.error('check-markup: invalid content in interactive elements:');
  for (const hit of misplaced) console.error(`  ${hit}`);
  process.exit(1);
}
console.log(`check-markup: no markup rendering and no headings or blocks inside interactive elements in ${root}`);
