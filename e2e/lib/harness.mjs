// Drives the real program (build/vhx) through WebKitWebDriver. The program allows automation only
// when started with --automation, which only the driver passes.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, chmodSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { TIME_FACTOR, scaled } from "./timeFactor.mjs";

export const ROOT = resolve(new URL("../..", import.meta.url).pathname);
export const PROGRAM = join(ROOT, "build", "vhx");
export const SCREENS = join(ROOT, "build", "screens");

export { TIME_FACTOR, scaled };

/**
 * Polls `probe` (async, answers a value) until `ok(value)`; answers the value. The time-out is
 * scaled by the factor.
 */
export async function until(probe, ok = Boolean, { timeoutMs = 15000, intervalMs = 100, what = "a condition" } = {}) {
  const end = Date.now() + scaled(timeoutMs);
  let last;
  for (;;) {
    last = await probe();
    if (ok(last)) return last;
    if (Date.now() > end)
      throw new Error(`timed out after ${scaled(timeoutMs)} ms waiting for ${what}; last: ${JSON.stringify(last)}`);
    await sleep(intervalMs);
  }
}

async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on("error", rej);
  });
}

// A private home for one run of the program: data, config, cache and runtime directories.
export function makeHome(prefix = "vhx-e2e-") {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return {
    dir: home,
    env: dirs,
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }),
  };
}

async function wd(base, method, path, body, signal) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const json = await res.json();
  if (!res.ok || (json.value && json.value.error)) {
    const err = new Error(`WebDriver ${method} ${path}: ${json.value?.error} ${json.value?.message ?? ""}`);
    err.webdriver = json.value;
    throw err;
  }
  return json.value;
}

// Starts the program under a fresh WebKitWebDriver. Options: env (extra variables), args (program
// arguments after --automation), home (from makeHome; one is made when absent), binary (a
// program that execs build/vhx with its arguments, in place of it). VHX_PROGRAM names another
// build of the program for every launch (a benchmark's figures of an older build beside the new).
export async function launch(options = {}) {
  const ownHome = !options.home;
  const home = options.home ?? makeHome();
  const port = await freePort();
  const env = { ...process.env, ...home.env, ...(options.env ?? {}) };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  let driverLog = "";
  driver.stdout.on("data", (d) => (driverLog += d));
  driver.stderr.on("data", (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;
  // the driver answers once it listens
  await until(
    () =>
      fetch(base + "/status").then(
        () => true,
        () => false,
      ),
    Boolean,
    { timeoutMs: 5000, intervalMs: 50, what: "WebKitWebDriver to listen" },
  ).catch(() => undefined);
  const started = Date.now();
  // The driver waits for ever for a program that ended before it opened the session: that wait
  // fails here, with what the program wrote.
  const sessionMs = scaled(90000);
  const session = await wd(
    base,
    "POST",
    "/session",
    {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": {
            binary: options.binary ?? process.env.VHX_PROGRAM ?? PROGRAM,
            args: ["--automation", ...(options.args ?? [])],
          },
        },
      },
    },
    AbortSignal.timeout(sessionMs),
  ).catch(async (e) => {
    if (e.name !== "TimeoutError") throw e;
    await stopProcess(driver.pid);
    throw new Error(
      `no automation session within ${sessionMs / 1000} s; the driver and the program wrote:\n${driverLog}`,
    );
  });
  const sid = session.sessionId;
  const programPid = firstChild(driver.pid);
  // Every call to the session ends: the driver waits for ever on a program that is gone, so a
  // call fails as soon as the program has ended, and any call after a generous time.
  const callMs = scaled(180000);
  const call = (method, path, body) => {
    const ac = new AbortController();
    const timer = setTimeout(() => ac.abort(new Error(`no answer from the driver within ${callMs / 1000} s`)), callMs);
    const watch = setInterval(() => {
      if (programPid && !running(programPid)) ac.abort(new Error("the program has ended"));
    }, 250);
    return wd(base, method, path, body, ac.signal)
      .catch((e) => {
        if (!ac.signal.aborted) throw e;
        const reason = ac.signal.reason?.message ?? String(ac.signal.reason);
        throw new Error(
          `WebDriver ${method} ${path}: ${reason}; the driver and the program wrote, last lines:\n${driverLog.slice(-6000)}`,
        );
      })
      .finally(() => {
        clearTimeout(timer);
        clearInterval(watch);
      });
  };
  const app = {
    home,
    env,
    startedAt: started,
    sessionMs: Date.now() - started,
    log: () => driverLog,
    // Runs an async script in the page; `body` receives (done, ...args) and must call done(value).
    async run(body, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        (${body})(done, ...Array.prototype.slice.call(arguments, 0, arguments.length - 1));`;
      return call("POST", `/session/${sid}/execute/async`, { script, args });
    },
    // Invokes a command from the page: {ok: value} or {err: text}.
    async invoke(cmd, args = {}) {
      return app.run(
        `(done, cmd, args) => window.__VHX__.invoke(cmd, args).then((v) => done({ ok: v }), (e) => done({ err: e }))`,
        cmd,
        args,
      );
    },
    // Waits until the page's predicate (a function or its text) holds; the time-out is scaled.
    async waitFor(predicateBody, timeoutMs = 10000) {
      await until(
        () => app.run(`(done) => { try { done(!!(${predicateBody})()); } catch (e) { done(false); } }`),
        Boolean,
        { timeoutMs, what: String(predicateBody) },
      );
    },
    url: () => call("GET", `/session/${sid}/url`),
    // The driver's handles of the program's web views ("main" first, "quickchat" once built), and
    // the switch that makes the calls above act in one of them.
    windowHandles: () => call("GET", `/session/${sid}/window/handles`),
    switchToWindow: (handle) => call("POST", `/session/${sid}/window`, { handle }),
    // The window's page as the driver sees it: PNG bytes. The driver answers with the next frame
    // the view paints, and a page at rest paints none: while the shot is pending, a nearly clear
    // pixel in the corner comes and goes so that a frame is painted.
    async screenshot() {
      let answered = false;
      const shot = call("GET", `/session/${sid}/screenshot`).finally(() => (answered = true));
      while (!answered) {
        await Promise.race([
          shot.catch(() => undefined),
          app.run((done) => {
            const d = document.createElement("div");
            d.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none";
            document.body.append(d);
            requestAnimationFrame(() => requestAnimationFrame(() => (d.remove(), done(true))));
          }),
        ]);
        if (!answered) await sleep(100);
      }
      return Buffer.from(await shot, "base64");
    },
    // The first shown element of a role whose accessible name (aria-label, else its text, white
    // space collapsed) is `name`: a WebDriver element reference, or null.
    async findByRole(role, name) {
      return call("POST", `/session/${sid}/execute/sync`, {
        script: `const [role, name] = arguments;
          const selector = role === "button" ? 'button, [role="button"], input[type="button"], input[type="submit"]' : '[role="' + role + '"]';
          const label = (el) => (el.getAttribute("aria-label") ?? (el.value && el.tagName === "INPUT" ? el.value : el.textContent) ?? "").replace(/\s+/g, " ").trim();
          return [...document.querySelectorAll(selector)].find((el) => el.getClientRects().length > 0 && label(el) === name) ?? null;`,
        args: [role, name],
      });
    },
    // The first element matching a CSS selector: a WebDriver element reference, or null.
    async find(selector) {
      return call("POST", `/session/${sid}/execute/sync`, {
        script: "return document.querySelector(arguments[0]);",
        args: [selector],
      });
    },
    // Types into an element as a user would, through the driver's keyboard ("\uE007" is Enter).
    async type(element, text) {
      const id = element && Object.values(element)[0];
      return call("POST", `/session/${sid}/element/${id}/value`, { text });
    },
    // Presses and releases keys on whatever has the focus, through the driver's keyboard actions.
    async keys(text) {
      const actions = [...text].flatMap((value) => [
        { type: "keyDown", value },
        { type: "keyUp", value },
      ]);
      return call("POST", `/session/${sid}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    // Holds the keys down together and lets them go in reverse order: keys("\uE008", "\uE004") is Shift+Tab.
    async chord(...values) {
      const actions = [
        ...values.map((value) => ({ type: "keyDown", value })),
        ...values.toReversed().map((value) => ({ type: "keyUp", value })),
      ];
      return call("POST", `/session/${sid}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    // Clicks an element as a user would (the driver's pointer, not a script).
    async click(element) {
      const id = element && Object.values(element)[0];
      return call("POST", `/session/${sid}/element/${id}/click`, {});
    },
    // Ends the program with SIGKILL, as a crash or a power cut would; the home stays.
    async killHard() {
      const pid = app.pid();
      if (pid) {
        process.kill(pid, "SIGKILL");
        await stopProcess(pid, 0);
      }
      driver.kill("SIGKILL");
      await exited(driver);
    },
    // The program's process id (the driver's child).
    pid: () => firstChild(driver.pid),
    async quit() {
      const pid = app.pid();
      try {
        await call("DELETE", `/session/${sid}`);
      } catch {
        /* the program may already have ended */
      }
      if (pid) await stopProcess(pid);
      driver.kill("SIGTERM");
      await exited(driver);
      if (ownHome) home.remove();
    },
  };
  return app;
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// Saves what the window shows as build/screens/<name>.png (e.g. "start-signed-out.en"); answers the path.
export async function saveScreen(app, name) {
  const png = await app.screenshot();
  if (!png.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error(`the screenshot for ${name} is not a PNG`);
  mkdirSync(SCREENS, { recursive: true });
  const file = join(SCREENS, name.endsWith(".png") ? name : `${name}.png`);
  writeFileSync(file, png);
  return file;
}

// Whether the process `pid` is still there.
export const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The first child process of `pid`, or null.
function firstChild(pid) {
  const r = spawnSync("pgrep", ["-P", String(pid)], { encoding: "utf8" });
  return Number((r.stdout || "").trim().split("\n")[0]) || null;
}

// Resolves once the spawned `child` has ended. One that has ended already, by a signal too, sends
// no exit event any more.
export const exited = (child) =>
  new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", r)));

// Whether the process `pid` is still running: there, and not a zombie waiting for its parent.
export const running = (pid) => {
  try {
    return !/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

// Waits for a process to end, asking it to after a moment and forcing it at last.
export async function stopProcess(pid, graceMs = 3000) {
  const ended = (ms) =>
    until(() => !alive(pid), Boolean, { timeoutMs: ms, intervalMs: 50, what: `process ${pid} to end` }).then(
      () => true,
      () => false,
    );
  if (await ended(graceMs)) return;
  process.kill(pid, "SIGTERM");
  if (await ended(3000)) return;
  process.kill(pid, "SIGKILL");
  await ended(3000);
}

// Runs the program directly (no driver), e.g. as a second start. Resolves with {code, stdout, stderr}.
export function runProgram(args, env, timeoutMs = 15000) {
  return new Promise((res) => {
    const child = spawn(PROGRAM, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "",
      stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), scaled(timeoutMs));
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      res({ code, signal, stdout, stderr });
    });
  });
}

export function xdotool(...args) {
  const r = spawnSync("xdotool", args, { encoding: "utf8" });
  return { code: r.status, out: (r.stdout ?? "").trim() };
}

// Opens the quick-chat window with its shortcut (Alt+L) and hands it the driver; answers the
// handles of the main window and of the quick-chat window.
export async function openQuickChat(app) {
  const [mainHandle] = await app.windowHandles();
  assert.equal(xdotool("key", "alt+l").code, 0);
  const quickHandle = await until(async () => (await app.windowHandles()).find((h) => h !== mainHandle), Boolean, {
    timeoutMs: 20000,
    what: "the quick-chat window",
  });
  await app.switchToWindow(quickHandle);
  return { mainHandle, quickHandle };
}

// The X window titled exactly `title` once it is on screen (its id). A wait that runs out names
// the windows that were on screen instead: that tells a window never asked for from a slow one.
export async function windowOnScreen(title, { timeoutMs = 15000 } = {}) {
  return until(() => xdotool("search", "--onlyvisible", "--name", `^${title}$`).out.split("\n")[0], Boolean, {
    timeoutMs,
    what: `the "${title}" window on screen`,
  }).catch((e) => {
    const shown = xdotool("search", "--onlyvisible", "--name", ".")
      .out.split("\n")
      .filter(Boolean)
      .map((w) => JSON.stringify(xdotool("getwindowname", w).out));
    throw new Error(`${e.message}; the windows on screen: ${shown.join(", ") || "none"}`);
  });
}

// The contents of a file the program saves, once written: the program opens it before it writes,
// so a file that exists can still be empty; the size must also hold over two looks.
export async function savedFile(path, what = path) {
  let last = -1;
  await until(
    () => {
      let size = -1;
      try {
        size = statSync(path).size;
      } catch {
        // not there yet
      }
      const settled = size > 0 && size === last;
      last = size;
      return settled;
    },
    Boolean,
    { what },
  );
  return readFileSync(path);
}

// Answers the GTK file dialog titled `title` once it is on screen: `path` typed over the proposed
// name (without one, the proposal as it stands), then Return.
export async function answerFileDialog({ title = "Save", path } = {}) {
  const id = await windowOnScreen(title);
  // a loaded machine can map the dialog well before it takes keys: first it must hold the focus,
  // and its name field shows no sign of being ready beyond that, so a moment more is given
  await until(() => (xdotool("windowfocus", "--sync", id), xdotool("getwindowfocus").out === id), Boolean, {
    timeoutMs: 5000,
    what: `the "${title}" dialog to take the focus`,
  }).catch(() => undefined);
  await sleep(scaled(1000));
  if (path !== undefined) {
    xdotool("key", "ctrl+a");
    if (/[^\x20-\x7e]/.test(path)) {
      // a character off the keyboard map is typed by remapping a spare key, which a loaded desktop
      // can read too late; the clipboard carries the whole name at once
      spawnSync("xclip", ["-selection", "clipboard"], { input: path, stdio: ["pipe", "ignore", "ignore"] });
      xdotool("key", "ctrl+v");
    } else xdotool("type", "--delay", "20", path);
  }
  xdotool("key", "Return");
}

export { sleep };
