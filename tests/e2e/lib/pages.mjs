// What the page tests do to a window's page beyond the harness's own calls.
import { waitUntil } from './app.mjs';

/**
 * WebKitGTK 2.50 ends the whole process (a null read in its UI side) on a
 * page change run as a view transition; without them the pages change at
 * once. Until the shell turns the feature off, a test that moves between
 * pages turns it off in the page (again after every load).
 */
export const withoutViewTransitions = (win) =>
  win.eval('delete Document.prototype.startViewTransition; document.startViewTransition = undefined; return 1;');

/**
 * From now on keeps every command the page sends, in order, as
 * {cmd, reply}: `reply` is null until the native side answers, then the
 * envelope ({ok, value | error}). Route changes keep the record (the pages
 * change without a reload); a reload ends it. The harness's own `invoke`
 * goes the same way and is recorded too.
 */
export const recordCommands = (win) =>
  win.eval(`window.__commands = [];
    const handler = Object.getPrototypeOf(window.webkit.messageHandlers.tavolen);
    if (!handler.__recording) {
      const post = handler.postMessage;
      handler.postMessage = function (message) {
        const sent = { cmd: JSON.parse(message).cmd, reply: null };
        window.__commands?.push(sent);
        const reply = post.call(this, message);
        Promise.resolve(reply).then((r) => { sent.reply = JSON.parse(r); }, () => {});
        return reply;
      };
      handler.__recording = true;
    }
    return 1;`);

/** The commands recorded since `recordCommands`, oldest first. */
export const sentCommands = async (win) => (await win.eval('return window.__commands ?? [];')) ?? [];

/**
 * The Settings page's connection rows: each row's name and the buttons it
 * shows, as [text, disabled] pairs.
 */
export const connectionRows = (win) =>
  win.eval(`return [...document.querySelectorAll('li.connection-row')].map((li) => ({
      name: li.querySelector('.name')?.textContent ?? null,
      buttons: [...li.querySelectorAll('button')].map((b) => [b.textContent.trim(), b.disabled])
    }));`);

/** The enabled button `text` of the connection row named `name` (a WebDriver element), or null. */
export const rowButton = (win, name, text) =>
  win.eval(
    `const row = [...document.querySelectorAll('li.connection-row')].find((li) => li.querySelector('.name')?.textContent === arguments[0]);
     return row ? [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1] && !b.disabled) ?? null : null;`,
    name,
    text
  );

/** Clicks the button `text` of the connection row named `name` once it is there and enabled. */
export async function clickInRow(win, name, text) {
  const button = await waitUntil(() => rowButton(win, name, text), `"${text}" of ${name}`);
  await win.app.driver.click(Object.values(button)[0]);
}
