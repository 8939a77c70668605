// Fails when the pages' typed map of commands (src/lib/api/commands.ts) and
// the shell's command table differ: a command only one side has, or argument
// keys that are not the same on both. The table is the one the test driver
// registers, as its `commands` query lists it; the map is read with the
// TypeScript compiler. On the pages' own map it also fails when a command has
// no caller in the pages: every command a page is meant to reach is invoked by
// a wrapper of lib/api or lib/auth, and that wrapper is used by some route or
// component. The commands no page calls on purpose are listed below with the
// reason.
//
//   node scripts/check-commands.mjs --driver <tavolen-driver> [--map <commands.ts>] [--src <web src dir>]
//   node scripts/check-commands.mjs --listing <listing.json> [--map <commands.ts>]
//
// A --listing file holds what the driver's query answers:
// [{"name": ..., "keys": [...]}, ...]. With --map, only the two sides are
// compared: the pages' callers are those of their own map.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import ts from 'typescript';

const NOT_FROM_PAGES = new Map([
  ['set_plaid_credentials', 'set up outside the pages, for an installation without default credentials'],
  ['plugin:autostart|enable', 'the pages use set_autolaunch'],
  ['plugin:autostart|disable', 'the pages use set_autolaunch'],
  ['plugin:autostart|is_enabled', 'the pages use get_autolaunch_status']
]);

// The modules whose exports invoke the bridge.
const WRAPPER_MODULES = ['lib/api/index.ts', 'lib/auth.ts', 'lib/api/plugins.ts', 'lib/api/updater.ts'];
const MAP_MODULE = 'lib/api/commands.ts';

/** The driver's listing of its command table: runs it in a data folder of its own until it exits. */
export function driverListing(driver) {
  const home = mkdtempSync(join(tmpdir(), 'tavolen-check-commands-'));
  return new Promise((resolvePromise, reject) => {
    const child = spawn(driver, [], {
      env: { ...process.env, XDG_DATA_HOME: home, NO_COLOR: '1' },
      stdio: ['pipe', 'pipe', 'pipe']
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('error', (e) => reject(new Error(`cannot start ${driver}: ${e.message}`)));
    child.on('close', (status) => {
      rmSync(home, { recursive: true, force: true });
      const reply = out
        .split('\n')
        .filter((line) => line.startsWith('{'))
        .map((line) => JSON.parse(line))
        .find((message) => message.id === 'commands');
      if (status !== 0 || !reply?.ok) {
        reject(new Error(`${driver} did not list its commands (exit status ${status}):\n${out}${err}`));
      } else {
        resolvePromise(reply.value);
      }
    });
    // At the end of its input the driver waits for its tasks and exits.
    child.stdin.end(JSON.stringify({ id: 'commands', query: 'commands' }) + '\n');
  });
}

// Only the language's own declarations: neither the DOM's nor any @types
// package, which the map does not need and which take most of the time.
function program(roots) {
  return ts.createProgram(roots, {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    lib: ['lib.es2022.d.ts'],
    types: [],
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler
  });
}

/**
 * Command name -> argument keys of the interface `Commands` in `mapPath`, as
 * the compiler resolves it. Throws when the file does not compile or has no
 * such interface.
 */
export function typedMap(mapPath, built = program([mapPath])) {
  const file = built.getSourceFile(mapPath);
  if (!file) throw new Error(`${mapPath}: not found`);
  const diagnostics = [...built.getSyntacticDiagnostics(file), ...built.getSemanticDiagnostics(file)];
  if (diagnostics.length > 0) {
    const host = { getCanonicalFileName: (f) => f, getCurrentDirectory: () => process.cwd(), getNewLine: () => '\n' };
    throw new Error(`${mapPath} does not compile:\n${ts.formatDiagnostics(diagnostics, host)}`);
  }
  const declaration = file.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === 'Commands');
  if (!declaration) throw new Error(`${mapPath}: no interface Commands`);
  const checker = built.getTypeChecker();
  const map = new Map();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(declaration.name))) {
    const args = checker.getTypeOfSymbolAtLocation(command, declaration).getProperty('args');
    if (!args) throw new Error(`${mapPath}: ${command.getName()} has no args`);
    const argsType = checker.getTypeOfSymbolAtLocation(args, declaration);
    map.set(command.getName(), checker.getPropertiesOfType(argsType).map((key) => key.getName()));
  }
  return map;
}

const list = (keys) => (keys.length === 0 ? 'none' : keys.map((k) => `\`${k}\``).join(', '));

/** What differs between the shell's listing and the typed map, one text each. */
export function compare(listing, map, mapName) {
  const problems = [];
  const native = new Map(listing.map(({ name, keys }) => [name, keys]));
  for (const [name, keys] of native) {
    const typed = map.get(name);
    if (!typed) {
      problems.push(`${name}: registered by the shell, missing from the typed map in ${mapName}`);
      continue;
    }
    const onlyNative = keys.filter((k) => !typed.includes(k));
    const onlyTyped = typed.filter((k) => !keys.includes(k));
    if (onlyNative.length > 0 || onlyTyped.length > 0) {
      problems.push(
        `${name}: argument keys differ: the shell takes ${list(keys)}, the typed map in ${mapName} has ${list(typed)}`
      );
    }
  }
  for (const name of map.keys()) {
    if (!native.has(name)) problems.push(`${name}: in the typed map in ${mapName}, not registered by the shell`);
  }
  return problems;
}

/**
 * Wrapper name -> the command it invokes first, and the text of every export
 * of the wrapper modules. A command named through a constant (PLUGIN.openUrl)
 * is the literal type the compiler gives it.
 */
function wrappersOf(built, srcDir) {
  const checker = built.getTypeChecker();
  const wrappers = new Map();
  const exports = [];
  for (const module of WRAPPER_MODULES) {
    const file = built.getSourceFile(join(srcDir, module));
    if (!file) throw new Error(`${module}: not found under ${srcDir}`);
    for (const statement of file.statements) {
      if (!ts.getModifiers?.(statement)?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)) continue;
      const name = ts.isFunctionDeclaration(statement)
        ? statement.name?.text
        : ts.isVariableStatement(statement)
          ? statement.declarationList.declarations[0]?.name.getText(file)
          : undefined;
      if (!name) continue;
      exports.push({ name, text: statement.getText(file) });
      let command;
      const visit = (node) => {
        if (command) return;
        if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'invoke') {
          const type = node.arguments[0] && checker.getTypeAtLocation(node.arguments[0]);
          if (type?.isStringLiteral()) command = type.value;
        }
        ts.forEachChild(node, visit);
      };
      visit(statement);
      if (command) wrappers.set(name, command);
    }
  }
  return { wrappers, exports };
}

function* files(dir, pattern) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path, pattern);
    else if (pattern.test(name)) yield path;
  }
}

/** The commands of `commands` without a wrapper that some page or component uses. */
export function uncalled(commands, built, srcDir) {
  const { wrappers, exports } = wrappersOf(built, srcDir);
  const mentions = (text, name) => new RegExp(`\\b${name}\\b`).test(text);
  const pages = [...files(srcDir, /\.(svelte|ts)$/)]
    .filter((path) => !WRAPPER_MODULES.some((m) => path.endsWith(m)) && !path.endsWith(MAP_MODULE))
    .filter((path) => !path.includes('sandbox-mock'))
    .map((path) => ({ path, text: readFileSync(path, 'utf8') }));

  // Used: named by a page, or by an export of the wrapper modules that is used
  // itself (the updater's "Update now" runs the download and the restart).
  const usedBy = new Map();
  for (const { name } of exports) {
    const direct = pages.filter(({ text }) => mentions(text, name)).map(({ path }) => relative(srcDir, path));
    if (direct.length > 0) usedBy.set(name, direct);
  }
  for (let grew = true; grew; ) {
    grew = false;
    for (const { name, text } of exports) {
      if (usedBy.has(name)) continue;
      const via = exports.find((c) => c.name !== name && usedBy.has(c.name) && mentions(c.text, name));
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
      problems.push(`${command}: no wrapper in ${WRAPPER_MODULES.join(', ')}`);
      continue;
    }
    const used = names.flatMap((w) => usedBy.get(w) ?? []);
    if (used.length === 0) problems.push(`${command}: its wrapper ${names.join(', ')} is used by no page or component`);
    else if (process.env.VERBOSE) console.log(`${command}: ${used.join(', ')}`);
  }
  for (const command of NOT_FROM_PAGES.keys()) {
    if (!commands.includes(command)) problems.push(`${command}: listed as not called from the pages, but no longer in the table`);
  }
  return problems;
}

async function main() {
  const { values } = parseArgs({
    options: { driver: { type: 'string' }, listing: { type: 'string' }, map: { type: 'string' }, src: { type: 'string' } }
  });
  if (!values.driver === !values.listing) throw new Error('name the shell\'s table with one of --driver or --listing');
  const srcDir = resolve(values.src ?? new URL('../src', import.meta.url).pathname);
  const mapPath = resolve(values.map ?? join(srcDir, MAP_MODULE));
  const listing = values.driver
    ? await driverListing(values.driver)
    : JSON.parse(readFileSync(values.listing, 'utf8'));
  if (!Array.isArray(listing) || listing.length === 0) throw new Error('the shell listed no commands');

  const ownMap = !values.map;
  const built = program(ownMap ? [mapPath, ...WRAPPER_MODULES.map((m) => join(srcDir, m))] : [mapPath]);
  const map = typedMap(mapPath, built);
  const inside = relative(process.cwd(), mapPath);
  const mapName = inside.startsWith('..') ? mapPath : inside;
  const mismatches = compare(listing, map, mapName);
  const callers = ownMap ? uncalled([...map.keys()], built, srcDir) : [];

  if (mismatches.length > 0) {
    console.error('check-commands: the typed map and the shell\'s command table differ:');
    for (const p of mismatches) console.error(`  ${p}`);
  }
  if (callers.length > 0) {
    console.error('check-commands: commands no page reaches:');
    for (const p of callers) console.error(`  ${p}`);
  }
  if (mismatches.length > 0 || callers.length > 0) process.exit(1);
  console.log(`check-commands: the typed map matches the shell's ${listing.length} commands`);
  if (ownMap) console.log(`check-commands: all ${map.size - NOT_FROM_PAGES.size} page commands have a caller`);
}

main().catch((e) => {
  console.error(`check-commands: ${e.message}`);
  process.exit(1);
});
