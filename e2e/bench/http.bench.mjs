// Figures for the page's HTTP requests to the API hosts (`http_request`): 200 GETs one after the
// other to the web API's health endpoint of the test world, timed in the page from the call to its
// answer, with the CPU time that the program's processes spend on them; then 200 POSTs to a
// scripted route of the same host (a POST goes out on a connection of its own); beside a plain TLS
// client (this process) asking the same server the same 200 times, once on one kept connection and
// once on a new connection for each. Runs inside the test network namespace (it starts itself again
// there).
import { readFileSync } from "node:fs";
import { Agent, request } from "node:https";
import { join } from "node:path";
import { launch, makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { cpuTicks, descendants, median, monoMs, procStat } from "../lib/bench.mjs";
import { clearKeyring, startWorld } from "../lib/world.mjs";
import { HOSTS } from "../fakes/http.mjs";

await benchInTestNamespace(import.meta.url);

const CALLS = Number(process.env.BENCH_CALLS ?? 200);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const URL_ = `https://${HOSTS.web}/api/health`;
const POST_URL = `https://${HOSTS.web}/api/bench/post`;
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

// CPU time in ms of each process of the tree (by name): user + system time in clock ticks, which
// holds the threads that have ended too (each network command runs on a thread of its own)
const TICK_MS = 10;
function cpuMs(pids) {
  const out = {};
  for (const pid of pids) {
    try {
      const stat = procStat(pid);
      out[stat.name] = (out[stat.name] ?? 0) + cpuTicks(stat) * TICK_MS;
    } catch {
      /* gone */
    }
  }
  return out;
}

// the plain client: CALLS GETs one after the other; the time of each in ms
async function plainClient(keepAlive) {
  const agent = new Agent({ keepAlive, maxSockets: 1, ca: readFileSync(join(process.env.VHX_NETNS_DIR, "ca.crt")) });
  const times = [];
  for (let i = 0; i < CALLS; i++) {
    const t0 = monoMs();
    await new Promise((resolve, reject) => {
      const req = request(URL_, { agent, method: "GET" }, (res) => {
        res.resume();
        res.on("end", resolve);
      });
      req.on("error", reject);
      req.end();
    });
    times.push(monoMs() - t0);
  }
  agent.destroy();
  return times;
}

const world = await startWorld();
clearKeyring();
const app = await launch({ home: makeHome(), env: world.env });
try {
  await app.waitFor(() => document.readyState === "complete");
  world.script("POST /api/bench/post", { status: 200, body: "{}" });
  // past the start-up's own requests
  await sleep(3000);
  const rows = [];
  for (let r = 0; r < RUNS; r++) {
    const pids = descendants(app.pid());
    // the page's CALLS requests of one method, one after the other
    const series = async (method, url, body) => {
      const before = cpuMs(pids);
      const t0 = monoMs();
      const page = await app.run(
        async (done, url, method, body, calls) => {
          const times = [];
          for (let i = 0; i < calls; i++) {
            const t = performance.now();
            const res = await window.__VHX__.invoke("http_request", { req: { url, method, headers: {}, body } });
            if (res.status !== 200) return done({ error: `${method} status ${res.status}` });
            times.push(performance.now() - t);
          }
          done({ times });
        },
        url,
        method,
        body,
        CALLS,
      );
      const wall = monoMs() - t0;
      if (page.error) throw new Error(page.error);
      const after = cpuMs(pids);
      const per = (name) => ((after[name] ?? 0) - (before[name] ?? 0)) / CALLS;
      return { times: page.times, wall, vhx: per("vhx"), web: per("WebKitWebProces") };
    };
    const get = await series("GET", URL_, null);
    const post = await series("POST", POST_URL, "{}");
    const kept = await plainClient(true);
    const fresh = await plainClient(false);
    rows.push({
      page: get.times,
      wall: get.wall,
      vhx: get.vhx,
      web: get.web,
      post,
      postTimes: post.times,
      kept,
      fresh,
    });
  }
  const fmt = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return `p50 ${pct(s, 50).toFixed(2)} ms, p95 ${pct(s, 95).toFixed(2)} ms`;
  };
  console.log(`http_request, ${CALLS} GETs one after the other to the web API's health endpoint, ${RUNS} runs:`);
  rows.forEach((r, i) =>
    console.log(
      `  run ${i + 1}: page's call to its answer ${fmt(r.page)} (all ${CALLS}: ${r.wall.toFixed(0)} ms, ${(r.wall / CALLS).toFixed(2)} ms each); ` +
        `CPU per call: program ${r.vhx.toFixed(2)} ms, web process ${r.web.toFixed(2)} ms; ${CALLS} POSTs: ${fmt(r.post.times)}, ` +
        `CPU per call: program ${r.post.vhx.toFixed(2)} ms; plain TLS client, one kept ` +
        `connection: ${fmt(r.kept)}; a new connection each: ${fmt(r.fresh)}`,
    ),
  );
  const p50 = (k) =>
    median(
      rows.map((r) =>
        pct(
          [...r[k]].sort((a, b) => a - b),
          50,
        ),
      ),
    );
  console.log(
    `  medians: page ${p50("page").toFixed(2)} ms; plain client on a kept connection ${p50("kept").toFixed(2)} ms ` +
      `(ratio ${(p50("page") / p50("kept")).toFixed(2)}), on new connections ${p50("fresh").toFixed(2)} ms; ` +
      `page's POSTs ${p50("postTimes").toFixed(2)} ms (ratio to the plain client on new connections ` +
      `${(p50("postTimes") / p50("fresh")).toFixed(2)})`,
  );
} finally {
  await app.quit();
  await world.stop();
}
