// The real program in the test world (e2e/fakes): launched with the stand-in browser first on its
// PATH, signed in through its own start page, killed hard and started again on the same home.
// Everything here runs inside the test network namespace (scripts/netns-run) under a desktop
// session (scripts/with-desktop).
import { spawnSync } from "node:child_process";
import { after, beforeEach } from "node:test";
import { launch, sleep, until } from "./harness.mjs";

export { until };

import { startWorld } from "../fakes/world.mjs";

export { startWorld };

/** The English text of the start page's sign-in button. */
export const SIGN_IN_LABEL = "Sign in with Tolmar";

/** Every credential the program keeps, by name. */
export const CREDENTIALS = [
  "AUTH_TOKEN",
  "REFRESH_TOKEN",
  "ID_TOKEN",
  "VARN_API_KEY",
  "CREDENTIAL_ENC_KEY",
  "SQLITE_DB_KEY",
];

/** Starts the program on `home` (from makeHome) with the world's stand-in browser. */
export function launchInWorld(world, { home, args, env } = {}) {
  if (!home) throw new Error("launchInWorld: pass a home (makeHome) so the program can be started again on it");
  return launch({ home, args, env: { ...world.env, ...(env ?? {}) } });
}

/** Starts the program again on the home of an earlier run. */
export const relaunch = (app, world, options = {}) => launchInWorld(world, { ...options, home: app.home });

/** Ends the program with SIGKILL; its home stays for a relaunch. */
export const killHard = (app) => app.killHard();

/** Empties the session's Secret Service of the program's items (the keyring is shared by every run of one session). */
export function clearKeyring() {
  spawnSync("secret-tool", ["clear", "service", "varn-halcor"], { stdio: "ignore" });
}

/** A credential as the program reads it through its own command: text or null. */
export async function credential(app, name) {
  const r = await app.invoke("get_credential", { key: name });
  if (r.err !== undefined) throw new Error(`get_credential ${name}: ${r.err}`);
  return r.ok;
}

/**
 * A secret as the program keeps it: the Secret Service's value, or, where it holds the marker of
 * a long value, the AES-GCM-sealed value in local storage opened with the key from the Secret
 * Service. Text or null.
 */
export async function secret(app, name) {
  const r = await app.run(async (done, name) => {
    try {
      const entry = await window.__VHX__.invoke("get_credential", { key: name });
      if (entry !== "__ENCRYPTED_IN_LS__") return done({ ok: entry });
      const text = localStorage.getItem("vhx_enc_" + name);
      if (text === null) return done({ ok: null });
      const sealed = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      const digits = await window.__VHX__.invoke("get_credential", { key: "CREDENTIAL_ENC_KEY" });
      const raw = Uint8Array.from(digits.match(/../g), (x) => Number.parseInt(x, 16));
      const key = await crypto.subtle.importKey("raw", raw, { name: "AES-GCM" }, false, ["decrypt"]);
      const plain = await crypto.subtle.decrypt(
        { name: "AES-GCM", iv: sealed.subarray(0, 12) },
        key,
        sealed.subarray(12),
      );
      done({ ok: new TextDecoder("utf-8", { fatal: true }).decode(plain) });
    } catch (e) {
      done({ err: String(e) });
    }
  }, name);
  if (r.err !== undefined) throw new Error(`reading ${name}: ${r.err}`);
  return r.ok;
}

/** The page's local and session storage: {local: {...}, session: {...}}. */
export function storage(app) {
  return app.run((done) => {
    const all = (s) => Object.fromEntries(Array.from({ length: s.length }, (_, i) => [s.key(i), s.getItem(s.key(i))]));
    done({ local: all(localStorage), session: all(sessionStorage) });
  });
}

/** Runs statements on the program's database through its SQL bridge: [{query, values, select}] → results. */
export async function sql(app, statements) {
  const r = await app.run(async (done, list) => {
    try {
      const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
      const out = [];
      // a select answers blocks of column names and rows; the records as the page's bridge module rebuilds them
      const records = (blocks) =>
        blocks.flatMap(({ columns, rows }) => rows.map((v) => Object.fromEntries(columns.map((c, i) => [c, v[i]]))));
      for (const s of list) {
        const answer = await window.__VHX__.invoke(s.select ? "plugin:sql|select" : "plugin:sql|execute", {
          db,
          query: s.query,
          values: s.values ?? [],
        });
        out.push(s.select ? records(answer) : answer);
      }
      done({ out });
    } catch (e) {
      done({ error: String(e) });
    }
  }, statements);
  if (r.error !== undefined) throw new Error(r.error);
  return r.out;
}
const FENCE = "```";
// The statement that stores message `i` of conversation `conv` (sent at `at` + i seconds): user
// questions and answers in turn, every fifth question with an attached file and every third
// answer with a code block, the rest plain text of a few lines.
export function storedMessage(i, conv, userId, at) {
  const user = i % 2 === 0;
  const content = user
    ? i % 10 === 0
      ? `Look at this file:\n${FENCE}file:notes-${i}.md\n${"A line of my notes.\n".repeat(20)}${FENCE}`
      : `Question ${i}: what about **this** part?`
    : i % 6 === 1
      ? `Answer ${i} with **bold** text.\n${FENCE}ts\n${"const x = 1;\n".repeat(12)}${FENCE}\nDone.`
      : "A settled answer that runs over a few lines of text. ".repeat(1 + (i % 9));
  return {
    query:
      "INSERT INTO messages (id, conv_id, role, content, ts, user_id, tokens_saved, recall_count) VALUES ($1, $2, $3, $4, $5, $6, $7, 0)",
    values: [
      `${conv}-m${i}`,
      conv,
      user ? "user" : "assistant",
      content,
      new Date(at + i * 1000).toISOString(),
      userId,
      user ? 0 : 40,
    ],
  };
}

// Moves the page to `path` as the router's links do (a history entry and its popstate) and waits
// until the page stands there (its path and query; a fragment is not compared).
export async function navigate(app, path) {
  await app.run((done, p) => {
    history.pushState({}, "", p);
    dispatchEvent(new PopStateEvent("popstate"));
    done(true);
  }, path);
  await app.waitFor(`() => location.pathname + location.search === ${JSON.stringify(path.split("#")[0])}`);
}

export const select = async (app, query, values) => (await sql(app, [{ query, values, select: true }]))[0];

/**
 * Signs in as a user does: presses the start page's sign-in button; the stand-in browser fetches
 * the authorize page and hands the callback to a second start. Options: consent (for the world's
 * identity provider, see idp.consent), expect "tokens" (default: waits until the program holds
 * the issued tokens), "exchange" (waits until the identity provider has issued them, without asking
 * the page) or "failure" (waits until the attempt has ended), timeoutMs.
 * Answers {authorization, tokens (the token answer or null), opened (the browser's record)}.
 */
export async function signIn(app, world, { consent, expect = "tokens", timeoutMs = 30000 } = {}) {
  if (consent) world.idp.consent(consent);
  const authorizationsBefore = world.idp.authorizations.length;
  const issuedBefore = world.idp.issued.length;
  const openedBefore = world.opened().length;
  const button = await until(() => app.findByRole("button", SIGN_IN_LABEL), Boolean, {
    timeoutMs,
    what: `the "${SIGN_IN_LABEL}" button`,
  });
  await app.click(button);

  // A re-render between finding the button and clicking it can swallow the click (the element is
  // replaced under the pointer). If no authorize request came, click the button shown now once more.
  const started = () => world.idp.authorizations.length > authorizationsBefore;
  const firstWait = await until(started, Boolean, { timeoutMs: 10000, what: "the authorize request" }).catch(
    () => false,
  );
  if (!firstWait) {
    const again = await app.findByRole("button", SIGN_IN_LABEL);
    if (again) await app.click(again);
    await until(started, Boolean, { timeoutMs, what: "the authorize request" });
  }
  const authorization = world.idp.authorizations.at(-1);
  const opened = await until(() => world.opened().length > openedBefore && world.opened().at(-1), Boolean, {
    timeoutMs,
    what: "the stand-in browser's hand-off",
  });

  if (expect === "tokens" || expect === "exchange") {
    const tokens = await until(
      () => world.idp.issued.slice(issuedBefore).find((t) => t.grant === "authorization_code"),
      Boolean,
      { timeoutMs, what: "the code exchange" },
    );
    // "exchange": the page itself is not asked (it may be replacing itself)
    if (expect === "exchange") return { authorization, tokens, opened };
    await until(
      async () =>
        (await secret(app, "AUTH_TOKEN")) === tokens.access_token && (await storage(app)).local.vhx_auth_expires_at,
      Boolean,
      { timeoutMs, what: "the program to store the tokens" },
    );
    return { authorization, tokens, opened };
  }
  // the attempt has ended once its session items are gone
  await until(async () => !Object.keys((await storage(app)).session).some((k) => k.startsWith("vhx_oidc_")), Boolean, {
    timeoutMs,
    what: "the sign-in attempt to end",
  });
  await sleep(500);
  return { authorization, tokens: null, opened };
}

/** Fires the window's focus event in the page (what the outbox worker and the settings sync listen to). */
export const focusWindow = (app) => app.run((done) => done(window.dispatchEvent(new Event("focus"))));

// Opens `path` (null: the page's own) afresh with `patch` laid over the stored settings, and answers the path of the
// screen the new page shows. The patch is written as the old page goes too, after the last write
// of its running store (which would otherwise land over it), and the new page counts once it shows
// a screen, so no probe meets the old one.
export async function reloadWith(app, path, patch) {
  await app.run(
    (done, to, p) => {
      const write = () => {
        const saved = JSON.parse(localStorage.getItem("vhx-settings") ?? '{"state":{},"version":5}');
        saved.state = { ...saved.state, ...p };
        localStorage.setItem("vhx-settings", JSON.stringify(saved));
      };
      write();
      addEventListener("pagehide", write);
      window.__vhxLeaving = true;
      if (to === null) location.reload();
      else location.assign(to);
      done(true);
    },
    path,
    patch,
  );
  return until(
    () =>
      app
        .run((done) =>
          done(
            !window.__vhxLeaving && document.querySelector("[data-vhx-layout], [data-vhx-screen]")
              ? location.pathname
              : null,
          ),
        )
        .catch(() => null),
    Boolean,
    { timeoutMs: 30000, what: `the new page at ${path ?? "the same path"}` },
  );
}

// Marks the welcome screen done (as after choosing how to pay) and opens `path` afresh (see
// reloadWith); should the settings still land over the mark (a first start can), the new page
// shows the welcome screen again and the step is repeated.
export async function passWelcome(app, path = "/chat") {
  for (let attempt = 1; ; attempt++) {
    const at = await reloadWith(app, path, { welcomeCompleted: true });
    if (at === path) return;
    if (at !== "/welcome") throw new Error(`the route ${path} led to ${at}`);
    if (attempt === 3) throw new Error(`the welcome screen stayed instead of ${path}`);
  }
}

// Waits until a signed-in program holds its gateway key and has stored the models: from then on
// a question typed into the chat is sent. Answers the key.
export async function untilReadyToChat(app, { keyMs = 15000, modelsMs = 15000 } = {}) {
  const key = await until(() => secret(app, "VARN_API_KEY"), Boolean, { what: "the gateway key", timeoutMs: keyMs });
  await until(
    () => select(app, "SELECT id FROM models"),
    (r) => r.length > 0,
    { what: "the models", timeoutMs: modelsMs },
  );
  return key;
}

// Whether the chat takes a new question: its send button is shown and no stop button.
export const chatIdle = (app) =>
  app.run((done) =>
    done(
      document.querySelector('[data-testid="chat-send"]') !== null &&
        !document.querySelector('[data-testid="chat-stop"]'),
    ),
  );

// The end of the last answer as the list shows it, scrolled to the bottom (a long answer is read in
// the page, not carried whole over the driver).
export const shownEnd = (app) =>
  app.run((done) => {
    const list = document.querySelector('[data-testid="message-list"]');
    if (list) list.scrollTop = list.scrollHeight;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const last = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
        done((last?.querySelector('[data-testid="message-content"]')?.textContent ?? "").slice(-200));
      }),
    );
  });

// The test world of a file's tests, stopped after them; each test starts with no scripted answers,
// an empty gateway queue and an empty keyring.
export async function startWorldForTests() {
  const world = await startWorld();
  after(() => world.stop());
  beforeEach(() => {
    world.clearScripts();
    world.gateway.queued.length = 0;
    clearKeyring();
  });
  return world;
}
