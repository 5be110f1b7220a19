// The program beside the bare engine (build/bench/bare_engine: the same WebKitGTK view showing a
// static copy of the program's screen, taken from the program in the same run), signed out and
// signed in, alternating one run of each:
// - start: exec to the first painted frame of the settled screen ("/onboarding" signed out,
//   "/chat" signed in) against exec to the bare engine's first frame after its page loaded;
// - memory: the process tree's PSS after every screen has been visited, against the bare engine
//   showing a static copy of the last screen;
// - idle: the process tree's CPU time from 10 s to 40 s after start and from 40 s to 100 s, signed
//   out on "/onboarding" and signed in on "/chat", as a share of one core, against the bare engine
//   showing the same screen over the same spans (both started together, a few rounds); CPU time as
//   the scheduler counts it per thread, in nanoseconds.
// Each figure goes out with the load average at the time. Runs inside the test network namespace
// (it starts itself again there).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { launch, makeHome, ROOT, sleep, stopProcess } from "../lib/harness.mjs";
import { cpuTicks, descendants, execStampWrapper, monoMs, procStat, pss } from "../lib/bench.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { clearKeyring, passWelcome, signIn, startWorld, until } from "../lib/world.mjs";

// with a default route, so that the program knows itself online and probes the web API as a
// user's does
await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
// the idle spans, in seconds after start: the start-up's aftermath (the engine's collections and
// the allocator giving back what the start-up left) and the steady state after it
const IDLE_SPANS = [
  [10, 40],
  [40, 100],
];
const IDLE_ROUNDS = Number(process.env.BENCH_IDLE_ROUNDS ?? 3);
const BARE = join(ROOT, "build", "bench", "bare_engine");
// every screen of the layout, ending where a signed-in user starts
const SCREENS = [
  "/dashboard",
  "/lab",
  "/analytics",
  "/settings",
  "/settings/providers",
  "/my-api-keys",
  "/profile",
  "/credit-balance",
  "/green-ai",
  "/knowledge",
  "/reports",
  "/reports/klima",
  "/reports/total",
  "/reports/models",
  "/reports/orvek",
  "/reports/compliance",
  "/logs",
  "/logs/requests",
  "/logs/audit",
  "/logs/recall",
  "/help",
  "/help/demo",
  "/chat",
];

const work = mkdtempSync(join(tmpdir(), "vhx-bench-engine-"));
const { wrapper, execAt } = execStampWrapper(work);
const load = () => `load ${loadavg()[0].toFixed(1)}`;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const mib = (kb) => (kb / 1024).toFixed(1);
const parts = (p) =>
  Object.entries(p.byName)
    .sort((a, b) => b[1] - a[1])
    .map(([n, kb]) => `${n} ${mib(kb)}`)
    .join(", ");

// CPU time of each thread of the processes, as the scheduler counts it (nanoseconds, not clock
// ticks, so that the few milliseconds of an idle span show), by "name/pid/tid"; and each process's
// user + system time in clock ticks, which also holds its ended threads
function cpuTimes(pids) {
  const threads = {};
  const ticks = {};
  for (const pid of pids) {
    try {
      const stat = procStat(pid);
      const { name } = stat;
      ticks[name] = (ticks[name] ?? 0) + cpuTicks(stat);
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        try {
          const thread = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
          threads[`${name}/${pid}/${tid}/${thread}`] = Number(
            readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0],
          );
        } catch {
          /* the thread ended */
        }
      }
    } catch {
      /* gone */
    }
  }
  return { threads, ticks };
}
const TICKS_PER_S = 100;

// CPU shares of one core used by the tree of `pid` between `fromS` and `toS` after `startMs` (on a machine so loaded that the screen settles later, the same span from then): the
// whole tree's and each process's (by name), from the threads that lived to the span's end (one
// that ended within it is not counted; the clock-tick total beside it counts them, coarsely)
async function idleShare(pid, startMs, [fromS, toS] = IDLE_SPANS[0]) {
  await sleep(Math.max(0, startMs + fromS * 1000 - monoMs()));
  const t0 = monoMs();
  const before = cpuTimes(descendants(pid));
  await sleep((toS - fromS) * 1000);
  const after = cpuTimes(descendants(pid));
  const ms = monoMs() - t0;
  const byName = {};
  const byThread = {};
  for (const [key, ns] of Object.entries(after.threads)) {
    const [name, , , thread] = key.split("/");
    const share = ((ns - (before.threads[key] ?? 0)) / 1e6 / ms) * 100;
    byName[name] = (byName[name] ?? 0) + share;
    byThread[`${name}:${thread}`] = (byThread[`${name}:${thread}`] ?? 0) + share;
  }
  const total = Object.values(byName).reduce((a, b) => a + b, 0);
  const tickTotal =
    (Object.entries(after.ticks).reduce((a, [name, t]) => a + t - (before.ticks[name] ?? 0), 0) /
      TICKS_PER_S /
      (ms / 1000)) *
    100;
  const parts = Object.entries(byName)
    .sort((a, b) => b[1] - a[1])
    .map(([n, v]) => `${n} ${v.toFixed(3)}`)
    .join(", ");
  // the busiest threads, by process and thread name
  const threads = Object.entries(byThread)
    .filter(([, v]) => v >= 0.0005)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 8)
    .map(([n, v]) => `${n} ${v.toFixed(3)}`)
    .join(", ");
  return {
    total,
    parts: `${parts}; in clock ticks, ended threads included: ${tickTotal.toFixed(2)}`,
    threads,
  };
}

// The program's page at the mark of its first settled screen: the time on the monotonic clock.
async function settledAt(app) {
  await until(
    () => app.run((done) => done(performance.getEntriesByName("vhx:route-paint").length > 0)).catch(() => false),
    Boolean,
    { what: "the first settled screen", timeoutMs: 60000 },
  );
  const asked = monoMs();
  const ago = await app.run((done) =>
    done(performance.now() - performance.getEntriesByName("vhx:route-paint")[0].startTime),
  );
  const answered = monoMs();
  return answered - (answered - asked) / 2 - ago;
}

// Where the page's start went, in ms after the page's own start (its time origin): the entry
// module running (the first mark of the root), the database open, the end of the splash and the
// settled screen; and the page's start itself on the monotonic clock.
const pageMarks = (app) =>
  app.run((done) => {
    const at = (name) => performance.getEntriesByName(name)[0];
    done({
      sinceOrigin: performance.now(),
      startup: at("vhx:startup")?.startTime ?? null,
      dbOpen: at("vhx:db-open")?.duration ?? null,
      ready: at("vhx:ready")?.startTime ?? null,
      paint: at("vhx:route-paint")?.startTime ?? null,
    });
  });

// A static copy of the screen: the document with its style rules inlined, no scripts, and the
// focused field focused.
async function staticCopy(app, file) {
  const html = await app.run((done) => {
    const css = [...document.styleSheets]
      .map((s) => {
        try {
          return [...s.cssRules].map((r) => r.cssText).join("\n");
        } catch {
          return "";
        }
      })
      .join("\n");
    // the focused field keeps its focus (and its blinking caret) in the copy
    const focused = document.activeElement;
    if (focused && focused !== document.body) focused.setAttribute("autofocus", "");
    const root = document.documentElement.cloneNode(true);
    if (focused && focused !== document.body) focused.removeAttribute("autofocus");
    root.querySelectorAll("script, link, style").forEach((n) => n.remove());
    const style = document.createElement("style");
    style.textContent = css;
    root.querySelector("head").appendChild(style);
    done("<!doctype html>\n" + root.outerHTML);
  });
  writeFileSync(file, html);
}

// Starts the bare engine on `page`; answers its pid and the exec and first-paint times.
async function startBare(page) {
  const child = spawn(wrapper, [page], {
    env: { ...process.env, VHX_BENCH_EXEC: BARE },
    stdio: ["ignore", "pipe", "ignore"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const painted = await until(
    () => Number(/painted ([\d.]+)/.exec(out)?.[1] ?? NaN),
    (v) => Number.isFinite(v),
    { what: "the bare engine's first frame", timeoutMs: 60000 },
  );
  return { pid: child.pid, exec: execAt(), painted, stop: () => stopProcess(child.pid) };
}

// the figures of one state: start (alternating), and idle on the screen the program starts on
async function startFigures(label, home, env, page) {
  const program = [];
  const bare = [];
  const loads = [];
  const marks = [];
  for (let i = 0; i < RUNS; i++) {
    const app = await launch({ binary: wrapper, home, env });
    try {
      const settled = await settledAt(app);
      program.push(settled - execAt());
      const m = await pageMarks(app);
      // the page's time origin on the monotonic clock: the settled mark less its time after the origin
      marks.push({ ...m, origin: settled - m.paint - execAt() });
      if (i === 0) await staticCopy(app, page);
    } finally {
      await app.quit();
    }
    const b = await startBare(page);
    bare.push(b.painted - b.exec);
    await b.stop();
    loads.push(loadavg()[0]);
  }
  const p = median(program);
  const e = median(bare);
  console.log(
    `${label}: exec to the first settled screen, median of ${RUNS}: ${p.toFixed(0)} ms; bare engine showing its ` +
      `static copy: ${e.toFixed(0)} ms; ratio ${(p / e).toFixed(2)} (goal: within 1.1) ` +
      `(load ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)})`,
  );
  const mid = (k) => median(marks.map((m) => m[k] ?? NaN)).toFixed(0);
  console.log(
    `  medians: exec to the page's start ${mid("origin")} ms; then the root's first effect at ${mid("startup")} ms, ` +
      `the database open taking ${mid("dbOpen")} ms, the splash's end at ${mid("ready")} ms, the settled screen at ${mid("paint")} ms`,
  );
}

// One round of the program as a user starts it (no driver, no automation session) beside the
// bare engine on `page`, both idling over the same spans of wall time, so that the load, the
// machine's clock and the display server weigh on both alike: each span's shares of both
async function idleRound(home, env, page) {
  const before = execAt();
  const child = spawn(wrapper, [], { env: { ...process.env, ...home.env, ...env }, stdio: "ignore" });
  let b;
  try {
    // the wrapper writes its stamp once it runs, a moment after the spawn
    const start = await until(execAt, (t) => t !== before, { what: "the program's exec stamp", timeoutMs: 10000 });
    b = await startBare(page);
    const spans = [];
    for (const span of IDLE_SPANS) {
      const [user, bare] = await Promise.all([idleShare(child.pid, start, span), idleShare(b.pid, b.exec, span)]);
      spans.push({ user, bare, load: load() });
    }
    return spans;
  } finally {
    await stopProcess(child.pid);
    if (b) await b.stop();
  }
}

async function idleFigures(label, home, env, page) {
  const app = await launch({ binary: wrapper, home, env });
  let program;
  try {
    const start = execAt();
    await settledAt(app);
    program = await idleShare(app.pid(), start);
  } finally {
    await app.quit();
  }
  const programLoad = load();
  const rounds = [];
  for (let i = 0; i < IDLE_ROUNDS; i++) rounds.push(await idleRound(home, env, page));
  IDLE_SPANS.forEach(([fromS, toS], s) => {
    const of = rounds.map((r) => r[s]);
    const user = median(of.map((r) => r.user.total));
    const bare = median(of.map((r) => r.bare.total));
    console.log(
      `idle, ${label}, ${fromS}-${toS} s after start, as a user starts it (no driver), median of ` +
        `${IDLE_ROUNDS} rounds: ${user.toFixed(3)}% of a core; bare engine showing its static copy over the same ` +
        `spans: ${bare.toFixed(3)}%; ratio ${(user / bare).toFixed(2)} (goal: at most the bare engine's)`,
    );
    of.forEach((r, i) =>
      console.log(
        `  round ${i + 1} (${r.load}): program ${r.user.total.toFixed(3)}% (${r.user.parts}); ` +
          `bare engine ${r.bare.total.toFixed(3)}% (${r.bare.parts})`,
      ),
    );
    console.log(`  busiest threads, program: ${of[0].user.threads}`);
    console.log(`  bare engine: ${of[0].bare.threads}`);
  });
  const [fromS, toS] = IDLE_SPANS[0];
  console.log(
    `  under the driver (automation session), ${fromS}-${toS} s, once: ${program.total.toFixed(3)}% ` +
      `(${programLoad}); ${program.parts}`,
  );
}

async function memoryFigures(home, env, page) {
  const app = await launch({ home, env });
  let atStart;
  let program;
  try {
    await settledAt(app);
    await sleep(3000);
    atStart = pss(descendants(app.pid()));
    for (const path of SCREENS) {
      await app.run((done, p) => {
        history.pushState({}, "", p);
        dispatchEvent(new PopStateEvent("popstate"));
        done(true);
      }, path);
      await until(
        () =>
          app
            .run((done) =>
              done(
                !document.querySelector("[data-vhx-screen-loading]") && !!document.querySelector("[data-vhx-layout]"),
              ),
            )
            .catch(() => false),
        Boolean,
        { what: `the screen ${path}`, timeoutMs: 30000 },
      );
      await sleep(1500);
    }
    await sleep(3000);
    program = pss(descendants(app.pid()));
    await staticCopy(app, page);
  } finally {
    await app.quit();
  }
  const programLoad = load();
  const b = await startBare(page);
  await sleep(3000);
  const bare = pss(descendants(b.pid));
  await b.stop();
  console.log(
    `memory after every screen (${SCREENS.length}, ending on ${SCREENS.at(-1)}), PSS of the process tree: ` +
      `${mib(program.total)} MiB (${programLoad}); bare engine showing its static copy: ` +
      `${mib(bare.total)} MiB (${load()}); difference ${mib(program.total - bare.total)} MiB (goal: within 16 MiB)`,
  );
  console.log(`  program at its first settled /chat: ${mib(atStart.total)} MiB (${parts(atStart)})`);
  console.log(`  program after every screen: ${parts(program)}`);
  console.log(`  bare engine: ${parts(bare)}`);
}

const world = await startWorld();
clearKeyring();
const home = makeHome();
const env = world.env;
// BENCH_PARTS (e.g. "memory,idle") runs only those parts after the sign-in
const only = process.env.BENCH_PARTS ? new Set(process.env.BENCH_PARTS.split(",")) : null;
const part = (name) => !only || only.has(name);
try {
  if (part("start")) await startFigures("signed out (/onboarding)", home, env, join(work, "onboarding.html"));
  if (part("idle")) {
    if (!part("start")) {
      // the static copy of the sign-in screen that the start figures would have taken
      const app = await launch({ home, env });
      try {
        await settledAt(app);
        await staticCopy(app, join(work, "onboarding.html"));
      } finally {
        await app.quit();
      }
    }
    await idleFigures("signed out on /onboarding", home, env, join(work, "onboarding.html"));
  }
  const app = await launch({ home, env });
  try {
    await signIn(app, world);
    await passWelcome(app, "/chat");
  } finally {
    await app.quit();
  }
  if (part("start")) await startFigures("signed in (/chat)", home, env, join(work, "chat.html"));
  if (part("idle")) {
    if (!part("start")) {
      // the static copy of the chat that the start figures would have taken
      const app = await launch({ home, env });
      try {
        await settledAt(app);
        await staticCopy(app, join(work, "chat.html"));
      } finally {
        await app.quit();
      }
    }
    await idleFigures("signed in on /chat", home, env, join(work, "chat.html"));
  }
  if (part("memory")) await memoryFigures(home, env, join(work, "last.html"));
} finally {
  await world.stop();
  rmSync(work, { recursive: true, force: true });
}
