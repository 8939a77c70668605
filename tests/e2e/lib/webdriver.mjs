// A small W3C WebDriver client over fetch, enough for the real-app tests:
// sessions, windows, elements, script, screenshots. No dependencies.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: HTTP ${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

export class WebDriverClient {
  constructor(baseUrl) {
    this.baseUrl = baseUrl;
    this.sessionId = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body)
    });
    const text = await response.text();
    let json;
    try {
      json = text ? JSON.parse(text) : {};
    } catch {
      throw new WebDriverError(method, path, response.status, { message: text });
    }
    if (!response.ok) throw new WebDriverError(method, path, response.status, json.value);
    return json.value;
  }

  session(method, path, body) {
    if (!this.sessionId) throw new Error('no WebDriver session');
    return this.request(method, `/session/${this.sessionId}${path}`, body);
  }

  async newSession(capabilities) {
    const value = await this.request('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    this.sessionId = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.sessionId) return;
    try {
      await this.session('DELETE', '');
    } finally {
      this.sessionId = null;
    }
  }

  windowHandles() {
    return this.session('GET', '/window/handles');
  }

  currentWindow() {
    return this.session('GET', '/window');
  }

  switchToWindow(handle) {
    return this.session('POST', '/window', { handle });
  }

  /** Runs `script` (a function body) in the current window; resolves with its return value. */
  execute(script, args = []) {
    return this.session('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, args = []) {
    return this.session('POST', '/execute/async', { script, args });
  }

  async findElements(using, value) {
    const found = await this.session('POST', '/elements', { using, value });
    return found.map((e) => e[ELEMENT]);
  }

  click(elementId) {
    return this.session('POST', `/element/${elementId}/click`, {});
  }

  sendKeys(elementId, text) {
    return this.session('POST', `/element/${elementId}/value`, { text });
  }

  clear(elementId) {
    return this.session('POST', `/element/${elementId}/clear`, {});
  }

  elementText(elementId) {
    return this.session('GET', `/element/${elementId}/text`);
  }

  elementEnabled(elementId) {
    return this.session('GET', `/element/${elementId}/enabled`);
  }

  /** The current window's viewport as PNG bytes. */
  async screenshot() {
    return Buffer.from(await this.session('GET', '/screenshot'), 'base64');
  }

  setWindowRect(rect) {
    return this.session('POST', '/window/rect', rect);
  }
}
