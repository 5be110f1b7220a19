// Figures for the built program under Xvfb: exec to first paint, resident memory of the whole
// process tree, binary and embedded asset sizes, and the bridge's round trip.
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { descendants, execStampWrapper, monoMs } from "../lib/bench.mjs";
import { launch, PROGRAM, ROOT, sleep } from "../lib/harness.mjs";

// Start to first paint on the monotonic clock: the program is started through a small wrapper
// that notes the monotonic time just before it execs build/vhx; the page answers how long ago
// (on its own monotonic clock) its first frame was painted, and half of that query's round trip
// is taken off. Good to about a millisecond plus half the query's round trip (printed).
const stampDir = mkdtempSync(join(tmpdir(), "vhx-bench-"));
const { wrapper, execAt: execStamp } = execStampWrapper(stampDir);

function rssKb(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

const runs = Number(process.env.BENCH_RUNS ?? 3);
const paints = [];
const slack = [];
for (let i = 0; i < runs; i++) {
  const app = await launch({ binary: wrapper });
  try {
    await app.waitFor(() => performance.getEntriesByType("paint").length > 0);
    const asked = monoMs();
    const agoMs = await app.run((done) => done(performance.now() - performance.getEntriesByType("paint")[0].startTime));
    const answered = monoMs();
    const execAt = execStamp();
    paints.push(answered - (answered - asked) / 2 - agoMs - execAt);
    slack.push((answered - asked) / 2);
    if (i === runs - 1) {
      await sleep(3000);
      const tree = descendants(app.pid());
      const total = tree.reduce((sum, pid) => sum + rssKb(pid), 0);
      console.log(
        `resident memory, process tree (${tree.length} processes) 3 s after start: ${(total / 1024).toFixed(1)} MiB`,
      );
      // Single calls, one after another. The page's clock counts whole milliseconds, too coarse
      // for one call, so the page gives the mean over all calls only; percentiles of single calls,
      // timed on the native side against a bare engine window, are bench_bridge's.
      const r = await app.run(async (done) => {
        const n = 2000;
        for (let k = 0; k < 200; k++) await window.__VHX__.invoke("plugin:app|version", {});
        const s = performance.now();
        for (let k = 0; k < n; k++) await window.__VHX__.invoke("plugin:app|version", {});
        done({ n, ms: performance.now() - s });
      });
      console.log(
        `bridge round trip, ${r.n} sequential single invokes of plugin:app|version: mean ${(r.ms / r.n).toFixed(3)} ms per call (page clock: whole ms over the whole run)`,
      );
    }
  } finally {
    await app.quit();
  }
}
rmSync(stampDir, { recursive: true, force: true });
paints.sort((a, b) => a - b);
console.log(
  `exec to first painted frame, monotonic clock (${runs} runs): median ${pct(paints, 50).toFixed(0)} ms, min ${paints[0].toFixed(0)} ms ` +
    `(good to about ${(Math.max(...slack) + 1).toFixed(1)} ms)`,
);
console.log(`binary size: ${(statSync(PROGRAM).size / 1048576).toFixed(2)} MiB`);
console.log(
  `embedded assets: ${statSync(join(ROOT, "build", "generated", "embedded_assets.bin")).size} bytes compressed`,
);
