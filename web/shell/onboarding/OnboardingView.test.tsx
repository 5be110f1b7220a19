// The sign-in screen with the real sign-in service against scripted answers of the token endpoint
// and callbacks through the rig's event hub, the real database and local storage: the trace's
// order and cap, the error texts, Cancel and a new attempt while the old one unwinds, a token
// without subject, and an identity that does not read back.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { HttpResult } from "@/lib/bridge";
import { openClient, type Client } from "@/test/client";
import { rawDb } from "@/test/helpers";
import { deferred, flush, goodClaims, idToken, json, TOKEN_URL, until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
const SECRETS = ["at-signin-SECRET", "rt-signin-SECRET"];
const SUB = "sub-0123456789abcdef";

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
});

afterEach(async () => {
  cleanup();
  // no token reaches the console or the trace
  const stored = localStorage.getItem("vhx_signin_trace") ?? "";
  for (const s of SECRETS) {
    expect(stored).not.toContain(s);
    for (const line of c.log.lines) expect(line).not.toContain(s);
  }
  await c.close();
});

const settle = () => act(async () => void (await flush(10)));

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

async function mount() {
  const { OnboardingView } = await import("./OnboardingView");
  const { useSettingsStore } = await import("@/store/settingsStore");
  render(
    <MemoryRouter initialEntries={["/onboarding"]}>
      <Routes>
        <Route path="/onboarding" element={<OnboardingView />} />
        <Route path="*" element={null} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await settle();
  return useSettingsStore;
}

const where = () => screen.getByTestId("where").textContent;
/** The stored trace without the time stamps. */
const storedTrace = (): string[] =>
  (JSON.parse(localStorage.getItem("vhx_signin_trace") ?? "[]") as string[]).map((l) => {
    expect(l).toMatch(/^\[\d\d:\d\d:\d\d\.\d{3}\] /);
    return l.slice(15);
  });
const mainButton = () =>
  screen.getAllByRole("button").find((b) => /Sign in|Opening|Waiting/.test(b.textContent ?? ""))!;

function tokenAnswer(nonce: string, claims: Record<string, unknown> = {}): HttpResult {
  return json(200, {
    access_token: SECRETS[0],
    expires_in: 3600,
    refresh_token: SECRETS[1],
    id_token: idToken({ ...goodClaims({ nonce, sub: SUB }), ...claims }),
  });
}

/** Presses the button and waits for the browser hand-off; answers the attempt's state and nonce. */
async function press(): Promise<{ state: string; nonce: string }> {
  const before = c.bridge.opened.length;
  await act(async () => void fireEvent.click(mainButton()));
  await until(() => c.bridge.opened.length > before, "the browser hand-off");
  const url = new URL(c.bridge.opened[c.bridge.opened.length - 1]);
  return { state: url.searchParams.get("state")!, nonce: url.searchParams.get("nonce")! };
}

const callback = async (query: string) => {
  await act(async () => c.bridge.events.emitNative("oidc-callback", "tolmar-vhx://oauth/callback?" + query));
  await settle();
};

async function signInWith(claims: Record<string, unknown> = {}) {
  const store = await mount();
  let nonce = "";
  c.web.on("POST", TOKEN_URL, () => tokenAnswer(nonce, claims));
  const attempt = await press();
  nonce = attempt.nonce;
  await callback(`code=c1&state=${attempt.state}`);
  return store;
}

const SUCCESS_TRACE = [
  "handleSignIn START — phase=opening",
  "phase=awaiting → calling login()",
  "login() resolved — tokens persisted to keychain",
  "focusVhxWindow done",
  "getIdTokenClaims done — sub=" + SUB.slice(0, 12),
  "writing USER_ID/USER_EMAIL to SQLite",
  "SQLite USER_ID/USER_EMAIL written + verified",
  "setConnectedToTolmar(true) called",
  "hydrateSecretsFromKeychain completed",
  "finishOnboarding() returned — navigate(/chat) fired",
  "handleSignIn FINALLY (signingInRef = false)",
];
// lines of the screen's own navigation and unmounting, which interleave with the handler's
const ownLines = (l: string) => l.startsWith("useEffect navigate") || l === "OnboardingView unmounting";

describe("sign-in", () => {
  it.each([
    { welcomeDone: false, route: "/welcome" },
    { welcomeDone: true, route: "/chat" },
  ])("succeeds: the trace in order, the identity stored, connected, then $route", async ({ welcomeDone, route }) => {
    localStorage.setItem("vhx_signin_trace", JSON.stringify(["[00:00:00.000] an older attempt"]));
    const store = await (async () => {
      const s = await mount();
      s.setState({ welcomeCompleted: welcomeDone, userEmail: "" });
      return s;
    })();
    expect(storedTrace().slice(-1)).toEqual(["OnboardingView mounted (isConnectedToTolmar=false)"]);
    let nonce = "";
    c.web.on("POST", TOKEN_URL, () => tokenAnswer(nonce));
    const attempt = await press();
    expect(mainButton().textContent).toBe("Waiting for sign-in…");
    expect((mainButton() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/Finish signing in in your browser/)).toBeTruthy();
    nonce = attempt.nonce;
    await callback(`code=c1&state=${attempt.state}`);
    await until(() => where() === route, route);
    const lines = storedTrace();
    expect(lines.filter((l) => !ownLines(l))).toEqual(SUCCESS_TRACE);
    expect(lines.filter((l) => l.startsWith("useEffect navigate"))).toEqual([
      `useEffect navigate ${route} (isConnectedToTolmar=true, welcomeCompleted=${welcomeDone})`,
    ]);
    // the first START line reaches only the console
    expect(c.log.lines).toContainEqual(expect.stringMatching(/^\[signin-trace\] \[.*\] handleSignIn START — clearing/));
    expect(store.getState().isConnectedToTolmar).toBe(true);
    expect(store.getState().userEmail).toBe("ola@example.no");
    const db = rawDb(c.data.dbPath);
    const rows = db
      .prepare("SELECT key, value FROM settings WHERE key IN ('USER_ID', 'USER_EMAIL') ORDER BY key")
      .all();
    db.close();
    expect(rows).toEqual([
      { key: "USER_EMAIL", value: "ola@example.no" },
      { key: "USER_ID", value: SUB },
    ]);
    // the window was brought back, and the login audited
    expect(c.bridge.calls.map((k) => k.cmd)).toEqual(
      expect.arrayContaining(["plugin:window|unminimize", "plugin:window|set_focus"]),
    );
    await until(() => {
      const d = rawDb(c.data.dbPath);
      const n = d.prepare("SELECT COUNT(*) AS n FROM audit_log WHERE action = 'auth.login.success'").get() as {
        n: number;
      };
      d.close();
      return n.n === 1;
    }, "the audit row");
  });

  it.each([
    {
      name: "preferred_username",
      claims: { email: undefined, preferred_username: "kari" },
      row: "kari",
      store: "kari",
    },
    { name: "neither", claims: { email: undefined }, row: "", store: "kept@example.no" },
  ])("an id token without e-mail: $name", async ({ claims, row, store: want }) => {
    localStorage.setItem("vhx-settings", JSON.stringify({ state: { userEmail: "kept@example.no" }, version: 5 }));
    const store = await signInWith(claims);
    await until(() => where() === "/welcome", "/welcome");
    const db = rawDb(c.data.dbPath);
    expect(db.prepare("SELECT value FROM settings WHERE key = 'USER_EMAIL'").get()).toEqual({ value: row });
    db.close();
    expect(store.getState().userEmail).toBe(want);
  });

  it.each([
    ["OIDC callback timed out", "onboarding.errorTimeout"],
    ["Token exchange TIMED OUT after 30s", "onboarding.errorTimeout"],
    ["OIDC state mismatch — possible CSRF, aborting", "onboarding.errorState"],
    ["Request failed: Could not connect", "onboarding.errorNetwork"],
    ["NetworkError when attempting to fetch resource.", "onboarding.errorNetwork"],
    ["Failed to fetch", "onboarding.errorNetwork"],
    ["OIDC authorization error: access_denied", "onboarding.error"],
    ["timed out and state mismatch", "onboarding.errorTimeout"],
  ])("the message %j shows %s", async (message, key) => {
    const { signInErrorKey } = await import("./OnboardingView");
    expect(signInErrorKey(message)).toBe(key);
  });

  it.each([
    {
      name: "an authorization error in the callback",
      query: (s: string) => `error=access_denied&state=${s}`,
      token: null,
      text: "Sign-in failed. Try again.",
      catchLine: "CATCH: OIDC authorization error: access_denied",
    },
    {
      name: "a failed request to the token endpoint",
      query: (s: string) => `code=c1&state=${s}`,
      token: "Request failed: Could not connect to server",
      text: "Could not reach the sign-in server. Check your connection and try again.",
      catchLine: "CATCH: Request failed: Could not connect to server",
    },
  ])("$name: the error text, the trace's CATCH and FINALLY lines, and a new attempt can start", async (t) => {
    await mount();
    if (t.token)
      c.web.on("POST", TOKEN_URL, () => {
        throw t.token;
      });
    const attempt = await press();
    await callback(t.query(attempt.state));
    await until(() => screen.queryByRole("alert") !== null, "the error");
    expect(screen.getByRole("alert").textContent).toBe(t.text);
    expect(storedTrace().slice(-2)).toEqual([t.catchLine, "handleSignIn FINALLY (signingInRef = false)"]);
    expect(c.log.lines).toContainEqual(expect.stringMatching(/^\[onboarding\] Sign-in failed:/));
    // the next press starts afresh: a new stored trace, no error shown
    await press();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(storedTrace()).toEqual(["handleSignIn START — phase=opening", "phase=awaiting → calling login()"]);
  });

  it("a callback of another attempt is ignored: the screen stays awaiting", async () => {
    await mount();
    await press();
    await callback("code=c1&state=not-this-attempt");
    expect(mainButton().textContent).toBe("Waiting for sign-in…");
    expect(c.web.requests("POST", TOKEN_URL)).toHaveLength(0);
  });

  it("two quick presses start one sign-in", async () => {
    await mount();
    await act(async () => {
      fireEvent.click(mainButton());
      fireEvent.click(mainButton());
    });
    await until(() => c.bridge.opened.length > 0, "the hand-off");
    await settle();
    expect(c.bridge.opened).toHaveLength(1);
  });

  it("Cancel while waiting: idle, no error, the CATCH and FINALLY lines", async () => {
    await mount();
    await press();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    await settle();
    expect(mainButton().textContent).toBe("Sign in with Tolmar");
    expect((mainButton() as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(storedTrace().slice(-2)).toEqual([
      "CATCH: OIDC callback cancelled by user",
      "handleSignIn FINALLY (signingInRef = false)",
    ]);
  });

  it("Cancel and a new attempt while the old one unwinds: the old one's end changes nothing", async () => {
    const store = await mount();
    const held = deferred<HttpResult>();
    let nonce = "";
    let exchanges = 0;
    c.web.on("POST", TOKEN_URL, () => (++exchanges === 1 ? held.promise : tokenAnswer(nonce)));
    // the first attempt gets its callback and waits on the token endpoint, past the callback wait
    const first = await press();
    await callback(`code=c1&state=${first.state}`);
    await until(() => exchanges === 1, "the first exchange");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    expect(mainButton().textContent).toBe("Sign in with Tolmar");
    // a new attempt at once
    const second = await press();
    nonce = second.nonce;
    // the old exchange now fails: no error text, the new attempt still waits, its trace is its own
    await act(async () => held.resolve(json(500, { error: "server_error" })));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(mainButton().textContent).toBe("Waiting for sign-in…");
    expect(storedTrace()).toEqual(["handleSignIn START — phase=opening", "phase=awaiting → calling login()"]);
    // the guard still belongs to the new attempt: a press does nothing
    await act(async () => void fireEvent.click(mainButton()));
    expect(c.bridge.opened).toHaveLength(2);
    await callback(`code=c2&state=${second.state}`);
    await until(() => where() === "/welcome", "/welcome");
    expect(storedTrace().filter((l) => !ownLines(l))).toEqual(SUCCESS_TRACE);
    expect(store.getState().isConnectedToTolmar).toBe(true);
  });

  it("an id token without subject: error, not connected, the tokens removed", async () => {
    const store = await signInWith({ sub: undefined });
    await until(() => screen.queryByRole("alert") !== null, "the error");
    expect(screen.getByRole("alert").textContent).toBe("Sign-in failed. Try again.");
    expect(storedTrace().slice(-3)).toEqual([
      "getIdTokenClaims done — sub=NULL",
      "ABORT: id_token missing sub claim",
      "handleSignIn FINALLY (signingInRef = false)",
    ]);
    expect(c.log.lines).toContain("[onboarding] id_token missing sub claim — aborting sign-in");
    expect(store.getState().isConnectedToTolmar).toBe(false);
    for (const name of ["AUTH_TOKEN", "REFRESH_TOKEN", "ID_TOKEN"])
      expect(c.bridge.credentials.entries.has(name)).toBe(false);
    expect(where()).toBe("/onboarding");
  });

  it("an identity that does not read back: the database error, not connected", async () => {
    const { getDb } = await import("@/lib/db");
    await getDb();
    const db = rawDb(c.data.dbPath);
    db.exec(`CREATE TRIGGER rewrite_user AFTER INSERT ON settings WHEN NEW.key = 'USER_ID'
             BEGIN UPDATE settings SET value = 'someone-else' WHERE key = 'USER_ID'; END`);
    db.close();
    const store = await signInWith();
    await until(() => screen.queryByRole("alert") !== null, "the error");
    expect(screen.getByRole("alert").textContent).toBe(
      "Signed in, but your account could not be saved on this computer. Try again.",
    );
    expect(storedTrace().slice(-2)).toEqual([
      `ABORT: SQLite write failed — USER_ID write verification failed (wrote "${SUB}", read back "someone-else")`,
      "handleSignIn FINALLY (signingInRef = false)",
    ]);
    expect(c.log.lines).toContainEqual(expect.stringMatching(/^\[onboarding\] SQLite identity write failed:/));
    expect(store.getState().isConnectedToTolmar).toBe(false);
    expect(where()).toBe("/onboarding");
  });
});

describe("the trace panel", () => {
  it("keeps the last 40 lines; vis/skjul, Kopier, Tøm; hidden when empty", async () => {
    const old = Array.from({ length: 45 }, (_, i) => `[00:00:00.000] line ${i}`);
    localStorage.setItem("vhx_signin_trace", JSON.stringify(old));
    await mount();
    const lines = storedTrace();
    expect(lines).toHaveLength(40);
    expect(lines[0]).toBe("line 6");
    expect(lines[39]).toBe("OnboardingView mounted (isConnectedToTolmar=false)");
    const toggle = screen.getByRole("button", { name: "vis signin-trace (40)" });
    fireEvent.click(toggle);
    expect(toggle.textContent).toBe("skjul signin-trace (40)");
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (s: string) => void written.push(s) },
    });
    fireEvent.click(screen.getByRole("button", { name: "Kopier" }));
    expect(written).toEqual([JSON.parse(localStorage.getItem("vhx_signin_trace")!).join("\n")]);
    Reflect.deleteProperty(navigator, "clipboard");
    fireEvent.click(screen.getByRole("button", { name: "Tøm" }));
    expect(localStorage.getItem("vhx_signin_trace")).toBeNull();
    expect(screen.queryByRole("button", { name: /signin-trace/ })).toBeNull();
  });

  it("an unreadable stored trace starts empty", async () => {
    localStorage.setItem("vhx_signin_trace", "{not json");
    await mount();
    expect(storedTrace()).toEqual(["OnboardingView mounted (isConnectedToTolmar=false)"]);
  });
});

describe("the strip", () => {
  it("window buttons through the window commands; a failing one is logged; language and theme switch", async () => {
    const store = await mount();
    fireEvent.click(screen.getByRole("button", { name: "Minimise" }));
    await settle();
    expect(c.bridge.windowState.minimized).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Maximise" }));
    await settle();
    expect(c.bridge.windowState.maximized).toBe(true);
    expect(document.querySelector("[data-vhx-drag-region]")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "NO" }));
    expect(store.getState().language).toBe("nb");
    expect(screen.getByRole("button", { name: "Logg inn med Tolmar" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "NO" }).getAttribute("aria-pressed")).toBe("true");
    const theme = store.getState().theme;
    fireEvent.click(screen.getByRole("button", { name: theme === "dark" ? "Lys modus" : "Mørk modus" }));
    expect(store.getState().theme).not.toBe(theme);
    const { safeWindowOp } = await import("./StartStrip");
    c.bridge.close = c.bridge.close.bind(c.bridge);
    const invoke = c.bridge.invoke.bind(c.bridge);
    c.bridge.invoke = (cmd, args) => (cmd === "plugin:window|close" ? Promise.reject("no window") : invoke(cmd, args));
    await safeWindowOp("close");
    expect(c.log.lines).toContain("[onboarding] safeWindowOp failed: close no window");
  });

  it("connected at mount: straight on, replacing the entry", async () => {
    localStorage.setItem(
      "vhx-settings",
      JSON.stringify({ state: { isConnectedToTolmar: true, welcomeCompleted: true }, version: 5 }),
    );
    await mount();
    expect(where()).toBe("/chat");
    expect(storedTrace()).toEqual([
      "OnboardingView mounted (isConnectedToTolmar=true)",
      "useEffect navigate /chat (isConnectedToTolmar=true, welcomeCompleted=true)",
      "OnboardingView unmounting",
    ]);
  });
});
