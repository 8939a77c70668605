import { describe, expect, it } from 'vitest';
import { unlockHint } from '../../src/lib/auth';

const AUTH_HINT = 'Check that your system authentication is set up, then try again.';
const KEYRING_HINT = 'Tavolen keeps the key to your data in the system keyring.';

describe('the hint under a failed unlock', () => {
  it('names the keyring for the keyring texts and the system authentication otherwise', () => {
    const cases: [string, string][] = [
      ['The system keyring is locked — unlock it (for example with Seahorse or KWallet Manager, or by logging in ' +
        'again), then try again.', KEYRING_HINT],
      ['The system keyring (Secret Service) is not available — Tavolen keeps its keys there and needs GNOME ' +
        'Keyring, KWallet or another Secret Service running. Start or install one, then try again.', KEYRING_HINT],
      ['Canceled by user.', AUTH_HINT],
      ['System authentication (polkit) is not available — Tavolen needs the polkit daemon and an authentication ' +
        'agent running to unlock.', AUTH_HINT],
      ['failed to open database: disk I/O error', AUTH_HINT]
    ];
    for (const [error, hint] of cases) expect(unlockHint(error), error).toBe(hint);
  });
});
