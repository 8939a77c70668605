// What the page tests do to a window's page beyond the harness's own calls.

/**
 * WebKitGTK 2.50 ends the whole process (a null read in its UI side) on a
 * page change run as a view transition; without them the pages change at
 * once. Until the shell turns the feature off, a test that moves between
 * pages turns it off in the page (again after every load).
 */
export const withoutViewTransitions = (win) =>
  win.eval('delete Document.prototype.startViewTransition; document.startViewTransition = undefined; return 1;');
