// Steps of a web view's start sequence that need no component.

/** Resolves once the document has the focus: at once, or at the window's first focus event. */
export function firstFocus(): Promise<void> {
  if (document.hasFocus()) return Promise.resolve();
  return new Promise((resolve) => window.addEventListener('focus', () => resolve(), { once: true }));
}

/** How long the update check before the first unlock may take before the unlock goes on. */
export const UPDATE_CHECK_GIVE_UP_MS = 5000;

/** Settles like `promise`, or rejects with `message` after `ms` milliseconds. */
export function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(message), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (reason) => {
        clearTimeout(timer);
        reject(reason);
      }
    );
  });
}
