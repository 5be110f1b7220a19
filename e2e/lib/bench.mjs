// Steps the benchmarks of the program share: the clock of a start, the process tree, and the steps
// once it is signed in.
import { chmodSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { PROGRAM, sleep } from "./harness.mjs";

// The median of a list of figures, and a list of run times in ms as its median (under `label`) with
// its range.
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const fmtRuns = (xs, label = "median") =>
  `${label} ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

// CLOCK_MONOTONIC in milliseconds, the clock the page's own monotonic figures share.
export const monoMs = () => Number(process.hrtime.bigint()) / 1e6;

// A wrapper in `dir` that notes the monotonic time just before it execs its target (the program
// unless VHX_BENCH_EXEC names another); `execAt()` reads the last note.
export function execStampWrapper(dir) {
  const stampFile = join(dir, "stamp");
  const wrapper = join(dir, "exec-stamp");
  writeFileSync(
    wrapper,
    `#!/usr/bin/env python3
import os, sys, time
with open(${JSON.stringify(stampFile)}, "w") as f:
    f.write(repr(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000))
target = os.environ.get("VHX_BENCH_EXEC", ${JSON.stringify(PROGRAM)})
os.execv(target, [target] + sys.argv[1:])
`,
  );
  chmodSync(wrapper, 0o755);
  return { wrapper, execAt: () => Number(readFileSync(stampFile, "utf8")) };
}

// The name of process `pid` and the fields of its /proc stat line after the name (its state
// first, then the parent's pid, …; user and system time in clock ticks at 11 and 12). Throws when
// the process is gone.
export function procStat(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return {
    name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
    fields: stat.slice(stat.lastIndexOf(")") + 2).split(" "),
  };
}

// user + system time of process `pid` in clock ticks (ended threads included)
export const cpuTicks = ({ fields }) => Number(fields[11]) + Number(fields[12]);

// `pid` and every process below it.
export function descendants(pid) {
  const out = [pid];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (Number(procStat(entry).fields[1]) === pid) out.push(...descendants(Number(entry)));
    } catch {
      /* gone */
    }
  }
  return out;
}

// PSS in kB of each process by its name, and their sum; `anonByName` holds each one's anonymous
// part alone, which is the process's own: the file-backed part (the libraries' pages) is shared
// out among every process on the machine that maps the same files, so it moves when other
// programs start or end.
export function pss(pids) {
  const byName = {};
  const anonByName = {};
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const kb = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      const anon = Number(/^Pss_Anon:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      byName[name] = (byName[name] ?? 0) + kb;
      anonByName[name] = (anonByName[name] ?? 0) + anon;
      total += kb;
    } catch {
      /* gone */
    }
  }
  return { total, byName, anonByName };
}

// Marks the welcome screen done (with any further settings in `state`), opens the page afresh and
// waits for the layout; the mark is written again as the page goes, after the last write of the
// running store. On a timeout, prints where the page stands before failing.
export async function reloadPastWelcome(app, { state = {}, timeoutMs = 20000 } = {}) {
  await app.run((done, extra) => {
    const write = () => {
      const stored = JSON.parse(localStorage.getItem("vhx-settings") ?? '{"state":{},"version":0}');
      stored.state = { ...stored.state, welcomeCompleted: true, ...extra };
      localStorage.setItem("vhx-settings", JSON.stringify(stored));
    };
    write();
    addEventListener("pagehide", write);
    location.reload();
    done(true);
  }, state);
  await sleep(500);
  await app
    .waitFor(() => document.querySelector("[data-vhx-layout]"), timeoutMs)
    .catch(async (e) => {
      console.log(await app.run((done) => done(location.pathname + " " + document.body.innerText.slice(0, 300))));
      throw e;
    });
}

// Enters `path` in the page and answers the milliseconds until at least `count` elements match
// `selector`.
export const timeRoute = (app, path, selector, count) =>
  app.run(
    (done, p, sel, n) => {
      const t0 = performance.now();
      history.pushState({}, "", p);
      dispatchEvent(new PopStateEvent("popstate"));
      const tick = () =>
        document.querySelectorAll(sel).length >= n ? done(performance.now() - t0) : requestAnimationFrame(tick);
      tick();
    },
    path,
    selector,
    count,
  );
