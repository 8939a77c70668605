// The fake banks for the real-app tests: tavolen-fake-banks serves a stateful
// Plaid and a SimpleFIN bridge over HTTPS on loopback (its own test CA) and a
// control API over plain HTTP; this is the test's handle on it.
//
//   import { startFakeBanks } from './lib/fakes.mjs';
//   const banks = await startFakeBanks();
//   const { item_id } = await banks.addInstitution({
//     institution_id: 'ins_1', institution_name: 'First Bank',
//     accounts: [{ account_id: 'chk', name: 'Checking', balances: { current: 1200 } }]
//   });
//   const app = await startApp({ name: 'x', args: banks.appArgs() });
//   ...
//   await banks.stop();
//
// TAVOLEN_FAKE_BANKS names the executable (CTest sets it).
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { waitUntil } from './app.mjs';
import { endTracked, spawnTracked } from './processes.mjs';

// Plaid credentials of the form the installation settings file takes; the
// fake accepts any.
export const PLAID_CLIENT_ID = '0123456789abcdef01234567';
export const PLAID_SECRET = '0123456789abcdef0123456789abcd';

/** A balance of both kinds: the net worth sums `available`, the accounts page shows `current`. */
export const balance = (amount) => ({ available: amount, current: amount });

/**
 * The institution several tests link: Harbor Credit Union with a checking
 * (2,450.75) and a savings account (9,100), $11,550.75 in all; its item is
 * `item-ins_harbor`.
 */
export const HARBOR_CREDIT_UNION = {
  institution_id: 'ins_harbor',
  institution_name: 'Harbor Credit Union',
  accounts: [
    { account_id: 'harbor-chk', name: 'Everyday Checking', balances: balance(2450.75) },
    { account_id: 'harbor-sav', name: 'Rainy Day Savings', subtype: 'savings', balances: balance(9100) }
  ]
};

export class FakeBanks {
  constructor(process, urls, dir) {
    this.process = process;
    this.urls = urls;
    this.dir = dir;
    this.installationDefaults = join(dir, 'installation-defaults.json');
    writeFileSync(this.installationDefaults, JSON.stringify({ plaid_client_id: PLAID_CLIENT_ID, plaid_secret: PLAID_SECRET }));
  }

  /** The SimpleFIN setup token that claims the fake bridge's access URL (claimable once). */
  get simplefinSetupToken() {
    return this.urls.simplefin_setup_token;
  }

  /**
   * The options that point tavolen-e2e (or tavolen-driver) at these banks,
   * with Plaid credentials that the first unlock stores.
   */
  appArgs() {
    return [
      `--plaid-base-url=${this.urls.plaid_base_url}`,
      `--plaid-ca-file=${this.urls.plaid_ca_file}`,
      `--simplefin-base-url=${this.urls.simplefin_base_url}`,
      `--simplefin-ca-file=${this.urls.simplefin_ca_file}`,
      `--installation-defaults=${this.installationDefaults}`
    ];
  }

  async control(method, path, body) {
    const response = await fetch(this.urls.control_url + path, {
      method,
      body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body)
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`fake banks ${method} ${path}: ${reply.error ?? response.status}`);
    return reply;
  }

  /**
   * Adds a Plaid institution with one item. `spec`: institution_id (required),
   * institution_name, item_id / public_token / access_token (defaults derive
   * from the institution id), accounts, transactions, inflow_streams,
   * outflow_streams (each a list of objects in Plaid's shape, laid over
   * plausible defaults), error_code. Resolves with {item_id, public_token, access_token}.
   */
  addInstitution(spec) {
    return this.control('POST', '/plaid/institutions', spec);
  }

  /** Replaces an item's accounts or streams, or sets (text) or clears (null) error_code / remove_error_code. */
  changeItem(itemId, change) {
    return this.control('POST', `/plaid/items/${encodeURIComponent(itemId)}`, change);
  }

  /** Every Plaid call for the item fails with ITEM_LOGIN_REQUIRED until cleared. */
  requireLogin(itemId, code = 'ITEM_LOGIN_REQUIRED') {
    return this.changeItem(itemId, { error_code: code });
  }

  clearLogin(itemId) {
    return this.changeItem(itemId, { error_code: null });
  }

  /** /item/remove fails for the item (HTTP 400 with `code`) until allowed again. */
  failRemoval(itemId, code = 'INTERNAL_SERVER_ERROR') {
    return this.changeItem(itemId, { remove_error_code: code });
  }

  allowRemoval(itemId) {
    return this.changeItem(itemId, { remove_error_code: null });
  }

  /**
   * The address Plaid's hosted Link would send back once the user finished the
   * flow of `linkToken`: tavolen://link-complete?public_token=…&institution_id=…&institution_name=…
   * for a new link (of `institutionId`), the plain tavolen://link-complete for
   * an update flow (which also clears the item's login error).
   */
  async linkCompletion(linkToken, institutionId) {
    const { url } = await this.control('POST', '/plaid/link-complete', { link_token: linkToken, institution_id: institutionId });
    return url;
  }

  /**
   * What the fake Plaid holds and saw: {items: [{item_id, institution_id,
   * institution_name, error_code, remove_error_code}], removed_item_ids,
   * link_tokens: [{link_token, item_id (update flows) | null}], requests: {path: count},
   * holds: [{item_id, path, arrived, waiting}]}.
   */
  plaidState() {
    return this.control('GET', '/plaid/state');
  }

  /**
   * From now on the replies to the item's requests to `path` ("/accounts/get",
   * "/transactions/sync", "/transactions/recurring/get", ...) are held back, as
   * a slow Plaid would, until `releasePlaid`; one that waits a minute ends the
   * hold by itself, and the fake's end releases them all.
   */
  holdPlaid(itemId, path) {
    return this.control('POST', '/plaid/holds', { item_id: itemId, path });
  }

  /**
   * Waits until `count` requests are held by the hold of `itemId` and `path`;
   * resolves with the hold ({item_id, path, arrived, waiting}). Fails at once
   * when the hold is no longer armed (released, or ended by its time limit).
   */
  async waitHeld(itemId, path, count = 1) {
    const hold = await waitUntil(async () => {
      const armed = (await this.plaidState()).holds.find((h) => h.item_id === itemId && h.path === path);
      return !armed || armed.waiting >= count ? { armed } : null;
    }, `${count} held ${path} request(s) of ${itemId}`);
    if (!hold.armed) throw new Error(`no hold of ${path} for ${itemId} is armed`);
    return hold.armed;
  }

  /** Sends the replies the hold of `itemId` and `path` kept back and ends it; resolves with {released: how many}. */
  releasePlaid(itemId, path) {
    return this.control('POST', '/plaid/holds/release', { item_id: itemId, path });
  }

  /** The body every accounts request of the bridge answers: {errors: [], accounts: [...]} in SimpleFIN's shape. */
  setSimplefinAccounts(body) {
    return this.control('PUT', '/simplefin/accounts', body);
  }

  /** {claims, accounts_requests}. */
  simplefinState() {
    return this.control('GET', '/simplefin/state');
  }

  async stop() {
    await endTracked(this.process);
  }
}

/** Starts tavolen-fake-banks; resolves once it has printed its addresses. */
export async function startFakeBanks() {
  const binary = process.env.TAVOLEN_FAKE_BANKS;
  if (!binary) throw new Error('TAVOLEN_FAKE_BANKS is not set (run the tests through CTest)');
  const dir = mkdtempSync(join(process.env.TAVOLEN_TEST_SCRATCH || tmpdir(), 'fake-banks-'));
  // Its standard input stays open while we run: when this process ends, so
  // does it (and it is killed then if it did not).
  const child = spawnTracked(binary, ['--dir', dir], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const urls = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`tavolen-fake-banks exited (${code}) before it started`)));
    lines.once('line', (line) => resolve(JSON.parse(line)));
  });
  return new FakeBanks(child, urls, dir);
}
