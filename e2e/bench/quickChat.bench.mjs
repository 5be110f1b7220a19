// The first quick chat: from the first Alt+L (the program's key grab on the X display) to the
// quick-chat window's input box holding the focus, so that keys reach it; beside it, the anchor of
// the same press once the window exists (hidden, then shown again). Then the PSS of the whole
// program with both windows open. Signed in through the test world; each press is a fresh start.
// The time to the focus is read by the driver, looking every few milliseconds: an upper bound.
// Runs inside the test network namespace (it starts itself again there).
import { loadavg } from "node:os";
import { descendants, pss, median, fmtRuns } from "../lib/bench.mjs";
import { makeHome, sleep, xdotool } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { clearKeyring, launchInWorld, passWelcome, signIn, startWorld } from "../lib/world.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const INPUT = '[data-vhx-screen="QuickChat"] input';

const world = await startWorld();
clearKeyring();
const home = makeHome();

// Alt+L, then the ms until the quick-chat window's input holds the focus
async function press(app, mainHandle) {
  const t0 = Date.now();
  if (xdotool("key", "alt+l").code !== 0) throw new Error("xdotool failed");
  for (;;) {
    if (Date.now() - t0 > 30000) throw new Error("the quick-chat input never took the focus");
    const quick = (await app.windowHandles()).find((h) => h !== mainHandle);
    if (quick) {
      await app.switchToWindow(quick);
      const focused = await app
        .run((done, sel) => done(document.activeElement === document.querySelector(sel)), INPUT)
        .catch(() => false);
      if (focused) return Date.now() - t0;
    }
    await sleep(5);
  }
}

const first = [];
const again = [];
let memory = null;
try {
  for (let i = 0; i < RUNS; i++) {
    const app = await launchInWorld(world, { home });
    try {
      if (i === 0) await signIn(app, world);
      await passWelcome(app, "/chat");
      await sleep(1000);
      const [mainHandle] = await app.windowHandles();
      first.push(await press(app, mainHandle));
      await sleep(1000);
      if (i === RUNS - 1) {
        const tree = descendants(app.pid());
        memory = { processes: tree.length, ...pss(tree) };
      }
      await app.switchToWindow(mainHandle);
      await app.invoke("plugin:window|hide", { label: "quickchat" });
      await sleep(500);
      again.push(await press(app, mainHandle));
    } finally {
      await app.quit();
    }
  }
  console.log(`quick chat, ${RUNS} starts; load average ${loadavg()[0].toFixed(1)}`);
  console.log(`  first Alt+L to the input taking keys: ${fmtRuns(first)} (goal ≤ 800 ms)`);
  console.log(`  anchor, Alt+L to the same input once the window exists: ${fmtRuns(again)}`);
  const parts = Object.entries(memory.byName)
    .map(([name, kb]) => `${name} ${(kb / 1024).toFixed(1)}`)
    .join(", ");
  console.log(
    `  PSS of the program with both windows open (${memory.processes} processes): ${(memory.total / 1024).toFixed(1)} MiB (${parts})`,
  );
} finally {
  await world.stop();
  home.remove();
}
