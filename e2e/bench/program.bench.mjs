// Figures for the built program under Xvfb: start to first paint, resident memory of the whole
// process tree, binary and embedded asset sizes, and the bridge's round trip.
import { readFileSync, statSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { launch, PROGRAM, ROOT, sleep } from "../lib/harness.mjs";

const ticks = 100; // USER_HZ on Linux
const bootEpochMs = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]) * 1000;

function startEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return bootEpochMs + (Number(fields[19]) / ticks) * 1000;
}

function descendants(pid) {
  const out = [pid];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(...descendants(Number(entry)));
    } catch {
      /* gone */
    }
  }
  return out;
}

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
for (let i = 0; i < runs; i++) {
  const app = await launch();
  try {
    await app.waitFor(() => performance.getEntriesByType("paint").length > 0);
    const paint = await app.run((done) => {
      const p = performance.getEntriesByType("paint")[0];
      done(performance.timeOrigin + p.startTime);
    });
    paints.push(paint - startEpochMs(app.pid()));
    if (i === runs - 1) {
      await sleep(3000);
      const tree = descendants(app.pid());
      const total = tree.reduce((sum, pid) => sum + rssKb(pid), 0);
      console.log(`resident memory, process tree (${tree.length} processes) 3 s after start: ${(total / 1024).toFixed(1)} MiB`);
      // The page's clock is coarse (about 1 ms), so calls are timed in groups of ten.
      const groups = await app.run(async (done) => {
        const t = [];
        for (let g = 0; g < 100; g++) {
          const s = performance.now();
          for (let k = 0; k < 10; k++) await window.__VHX__.invoke("plugin:app|version", {});
          t.push((performance.now() - s) / 10);
        }
        done(t);
      });
      const mean = groups.reduce((a, b) => a + b, 0) / groups.length;
      groups.sort((a, b) => a - b);
      console.log(`bridge round trip, 1000 sequential invokes (per call, timed in groups of 10): mean ${mean.toFixed(3)} ms, p50 ${pct(groups, 50).toFixed(3)} ms, p99 ${pct(groups, 99).toFixed(3)} ms`);
    }
  } finally {
    await app.quit();
  }
}
paints.sort((a, b) => a - b);
console.log(`process start to first paint (${runs} runs): median ${pct(paints, 50).toFixed(0)} ms, min ${paints[0].toFixed(0)} ms`);
console.log(`binary size: ${(statSync(PROGRAM).size / 1048576).toFixed(2)} MiB`);
console.log(`embedded assets: ${statSync(join(ROOT, "build", "generated", "embedded_assets.bin")).size} bytes compressed`);
