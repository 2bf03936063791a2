// A small W3C WebDriver client over fetch: only the commands the tests use.

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? "error"}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

// The key under which WebDriver names an element in JSON.
export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// A fixed 1 x 1 box whose fully transparent colour flips each animation frame: a repaint that
// leaves every pixel as it was.
const PAINT_TICKER_START = `
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;background:rgba(0,0,0,0)";
  document.documentElement.appendChild(box);
  let flip = false;
  const tick = () => {
    if (!box.isConnected) return;
    flip = !flip;
    box.style.backgroundColor = flip ? "rgba(0,0,1,0)" : "rgba(0,0,0,0)";
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__e2ePaintTicker = box;`;
const PAINT_TICKER_STOP = "window.__e2ePaintTicker?.remove(); delete window.__e2ePaintTicker;";

// Keys as WebDriver writes them.
export const Keys = {
  Control: "\uE009",
  Shift: "\uE008",
  Enter: "\uE007",
  Tab: "\uE004",
  Escape: "\uE00C",
  Backspace: "\uE003",
  Delete: "\uE017",
  ArrowDown: "\uE015",
  ArrowUp: "\uE013",
  ArrowLeft: "\uE012",
  ArrowRight: "\uE014",
  F10: "\uE03A",
};

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  delete() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }

  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }

  title() {
    return this.command("GET", "/title");
  }

  url() {
    return this.command("GET", "/url");
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  refresh() {
    return this.command("POST", "/refresh", {});
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  windowHandle() {
    return this.command("GET", "/window");
  }

  windowHandles() {
    return this.command("GET", "/window/handles");
  }

  // Closes the current window; answers the handles left.
  closeWindow() {
    return this.command("DELETE", "/window");
  }

  switchToWindow(handle) {
    return this.command("POST", "/window", { handle });
  }

  async findCss(selector) {
    const found = await this.command("POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }

  click(element) {
    return this.command("POST", `/element/${element}/click`, {});
  }

  // Types the text into the element, as the keyboard would.
  sendKeys(element, text) {
    return this.command("POST", `/element/${element}/value`, { text });
  }

  // Key presses through the page's keyboard: each entry of `keys` is pressed in turn and held
  // until every key is down, then released in reverse (a chord such as Control and 2).
  async pressChord(...keys) {
    const actions = [...keys.map((value) => ({ type: "keyDown", value })), ...[...keys].reverse().map((value) => ({ type: "keyUp", value }))];
    await this.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.command("DELETE", "/actions");
  }

  // Enters the frame element (an iframe of the page); null goes back to the top document.
  switchToFrame(element) {
    return this.command("POST", "/frame", { id: element === null ? null : { [ELEMENT_KEY]: element } });
  }

  switchToParentFrame() {
    return this.command("POST", "/frame/parent", {});
  }

  // The current page as a base64 PNG. WebKit answers only once the view paints again, and a
  // view drawn without compositing (the shell's choice on a software GL, as under Xvfb) paints
  // only when something changes: a transparent pixel changes every frame until the answer.
  async screenshot() {
    const ticking = await this.execute(PAINT_TICKER_START).then(
      () => true,
      () => false,
    );
    try {
      return await this.command("GET", "/screenshot");
    } finally {
      if (ticking) await this.execute(PAINT_TICKER_STOP).catch(() => {});
    }
  }

  setTimeouts(timeouts) {
    return this.command("POST", "/timeouts", timeouts);
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError(response.status, { message: text });
  }
  if (!response.ok) throw new WebDriverError(response.status, parsed.value);
  return parsed.value;
}
