// Figures of the shell in the real program against the test world, signed out and signed in:
// - page start (the navigation's time origin) to the end of the splash (the sign-in sequence
//   done) and to the first frame with the routed screen, from a fresh page load;
// - a language switch from the title bar: the click to the next painted frame with the layout
//   re-rendered in the other language.
// Runs inside the test network namespace (it starts itself again there).
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, until } from "../lib/world.mjs";

await benchInTestNamespace(import.meta.url);

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const SWITCHES = Number(process.env.BENCH_SWITCHES ?? 20);
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const stats = (values) => {
  const t = [...values].sort((a, b) => a - b);
  const mean = t.reduce((a, b) => a + b, 0) / t.length;
  return `mean ${mean.toFixed(1)} ms, p50 ${pct(t, 50).toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms (n=${t.length})`;
};

// reloads the page at `path` and answers the marks of the new page's start-up
async function startFigures(app, path) {
  await app.run((done, url) => {
    window.__old = true;
    done(true);
    location.assign(url);
  }, "vhx://localhost" + path);
  return until(
    () =>
      app.run((done) => {
        const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
        done(window.__old ? null : { ready: at("vhx:ready"), paint: at("vhx:route-paint") });
      }),
    (f) => f && f.ready !== null && f.paint !== null,
    { what: "the page's start-up marks", timeoutMs: 20000 },
  );
}

async function startRuns(app, label, path) {
  const ready = [];
  const paint = [];
  for (let i = 0; i < RUNS; i++) {
    const f = await startFigures(app, path);
    ready.push(f.ready);
    paint.push(f.paint);
    await sleep(300);
  }
  console.log(`${label}: start to end of splash: ${stats(ready)}`);
  console.log(`${label}: start to first paint of the route: ${stats(paint)}`);
}

async function languageSwitches(app) {
  const r = await app.run(async (done, n) => {
    const commits = [];
    const paints = [];
    // the next frame, or null when the view paints none within 500 ms
    const frame = () =>
      Promise.race([
        new Promise((res) => requestAnimationFrame(() => res(true))),
        new Promise((res) => setTimeout(() => res(null), 500)),
      ]);
    for (let i = 0; i < n; i++) {
      const before = document.documentElement.lang;
      const changed = new Promise((res) => {
        const o = new MutationObserver(() => {
          if (document.documentElement.lang !== before) {
            o.disconnect();
            res();
          }
        });
        o.observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
      });
      const t0 = performance.now();
      document.querySelector("[data-vhx-language]").click();
      // the root sets the document's language right after the re-rendered layout is committed
      await changed;
      commits.push(performance.now() - t0);
      if (await frame()) paints.push(performance.now() - t0);
    }
    done({ commits, paints });
  }, SWITCHES);
  console.log(`language switch, click to the re-rendered layout committed: ${stats(r.commits)}`);
  if (r.paints.length) console.log(`language switch, click to the next painted frame: ${stats(r.paints)}`);
  else console.log("language switch, click to the next painted frame: the view painted no frame within 500 ms");
}

const world = await startWorld();
clearKeyring();
const app = await launchInWorld(world, { home: makeHome() });
try {
  await startRuns(app, "signed out (/onboarding)", "/");
  await signIn(app, world);
  // the welcome screen done, so that the layout opens
  await app.run((done) => {
    const saved = JSON.parse(localStorage.getItem("vhx-settings"));
    saved.state.welcomeCompleted = true;
    localStorage.setItem("vhx-settings", JSON.stringify(saved));
    done(true);
  });
  await startRuns(app, "signed in (/dashboard)", "/dashboard");
  await languageSwitches(app);
} finally {
  await app.quit();
  await world.stop();
}
