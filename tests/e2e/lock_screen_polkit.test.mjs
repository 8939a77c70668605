// The lock screen on a session without polkit, in the real app: the real
// polkit authenticator asks a system bus on which nobody owns the authority
// (no daemon, no agent), and the page names what is missing instead of the
// system's socket or D-Bus text. The button tries again, with the same answer.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startAppWithSystemAuth } from './lib/app.mjs';

const MISSING =
  'System authentication (polkit) is not available — Tavolen needs the polkit daemon and an authentication agent running to unlock.';
const HINT = 'Check that your system authentication is set up, then try again.';

let app;
before(async () => {
  app = await startAppWithSystemAuth({ name: 'lock_screen_polkit' });
});
after(async () => {
  await app?.stop();
});

it('names the missing polkit on the lock screen, and the button asks again', async () => {
  const main = await app.window('main');
  await main.waitForText(MISSING);
  const text = await eventually(() => main.pageText(), (shown) => shown.includes(HINT), 'the hint under the failure');
  // The failure is drawn with its hint: none of the system's own text came with it, and nothing unlocked.
  for (const raw of ['Error initializing authority', 'org.freedesktop', 'No such file or directory']) {
    assert.ok(!text.includes(raw), `no "${raw}" on the lock screen`);
  }
  assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });
  await main.screenshot('01-polkit-missing');

  // The second attempt shows its busy state, however briefly, then the same text.
  await main.eval(`window.__sawUnlocking = false;
    new MutationObserver(() => {
      if (document.body.textContent.includes('Unlocking…')) window.__sawUnlocking = true;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await main.clickButton('Unlock Tavolen');
  await main.expectEval('return window.__sawUnlocking;', true, 'the busy state of the second unlock attempt');
  await main.waitForText('Unlock Tavolen');
  await main.waitForText(MISSING);
  // Failed again, as drawn: still locked.
  assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });
  await main.screenshot('02-polkit-missing-again');
});
