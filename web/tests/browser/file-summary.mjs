// A node --test reporter that closes a run of several page test files with
// one line per file: its tests passed and failed, and its suites' time.
import { relative } from 'node:path';

export default async function* fileSummary(source) {
  const files = new Map();
  const entry = (file) => {
    const name = file ? relative(process.cwd(), file) : '(unknown file)';
    if (!files.has(name)) files.set(name, { passed: 0, failed: 0, ms: 0 });
    return files.get(name);
  };
  for await (const { type, data } of source) {
    if (type !== 'test:pass' && type !== 'test:fail') continue;
    const file = entry(data.file);
    // Suites count once, by their time; only the tests inside them count as tests.
    if (data.nesting === 0) file.ms += data.details?.duration_ms ?? 0;
    if (data.details?.type === 'suite') continue;
    if (type === 'test:pass') file.passed++;
    else file.failed++;
  }
  yield '\nper file:\n';
  for (const [name, f] of files) {
    yield `  ${f.failed ? 'FAIL' : 'ok  '} ${name}: ${f.passed} passed, ${f.failed} failed, ${(f.ms / 1000).toFixed(1)} s\n`;
  }
}
