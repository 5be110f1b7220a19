// Figures for the streamed chat request as a page receives it: chunks per second that reach the
// page's listener for a fast local stream of 10,000 small "data:" lines, and the time from a line
// leaving the test server (it stamps each line with the wall clock) to the page's listener
// receiving it; for the flood that time is mostly the backlog, so it is also measured for lines
// paced one per millisecond, beside a plain TLS client (this process) reading the same server in
// the same namespace: the floor that the program's own path adds to. Runs inside the test
// network namespace (it starts itself again there).
//
// The page's clock counts whole milliseconds (its Date.now(), which rounds the wall clock down).
// The server spreads its paced sends evenly over the millisecond, so the rounding is on average
// half a millisecond, which is added back; each page figure is then good to about half a millisecond either way, and the floor's
// figures are shown both as measured and as read through the same whole-millisecond clock.
import { readFileSync } from "node:fs";
import { connect } from "node:tls";
import { join } from "node:path";
import { launch } from "../lib/harness.mjs";
import { benchInTestNamespace, startTestServer } from "../lib/netns.mjs";
import { median } from "../lib/bench.mjs";

await benchInTestNamespace(import.meta.url);

const LINES = 10000;
const PACED = 2000;
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const HOST = "api.orvek.example";
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
// The wall clock with sub-millisecond steps, as the server stamps its lines: read at the moment
// its millisecond turns, then counted on the monotonic clock. (The time origin plus the monotonic
// clock drifts from the wall clock over a process's life, by tens of milliseconds in a minute
// where the wall clock is being slewed; read afresh for each run, the drift stays far below 0.1 ms.)
function wallClock() {
  const start = Date.now();
  let at;
  while ((at = Date.now()) === start) {
    /* until the millisecond turns */
  }
  const base = performance.now();
  return () => at + (performance.now() - base);
}

// The plain client: TLS straight to the server, the lines found in the raw chunked body.
function plainClient(lines, gapUs) {
  const wallNow = wallClock();
  return new Promise((resolve, reject) => {
    const latencies = [];
    const coarse = [];
    let pending = "";
    let sentAt = 0,
      lastLineAt = 0;
    const socket = connect({
      host: HOST,
      port: 443,
      servername: HOST,
      ca: readFileSync(join(process.env.VHX_NETNS_DIR, "ca.crt")),
    });
    socket.setNoDelay(true);
    socket.on("secureConnect", () => {
      sentAt = wallNow();
      socket.write(
        `POST /bench/stream?n=${lines}&gap=${gapUs} HTTP/1.1\r\nHost: ${HOST}\r\nContent-Length: 2\r\n\r\n{}`,
      );
    });
    socket.on("data", (data) => {
      const now = wallNow();
      pending += data.toString("latin1");
      const re = /"t":([0-9.]+)\}/g;
      let m,
        last = 0;
      while ((m = re.exec(pending))) {
        lastLineAt = now;
        latencies.push(now - Number(m[1]));
        coarse.push(Math.floor(now) + 0.5 - Number(m[1]));
        last = re.lastIndex;
      }
      pending = pending.slice(last);
      if (pending.includes("[DONE]")) {
        socket.destroy();
        resolve({ latencies, coarse, total: latencies.length / ((lastLineAt - sentAt) / 1000) });
      }
    });
    socket.on("error", reject);
  });
}

const server = await startTestServer();
const app = await launch();
try {
  await app.waitFor(() => document.readyState === "complete");
  const measure = async (lines, gapUs) => {
    const r = await app.run(
      async (done, lines, gapUs) => {
        const latencies = [];
        let first = 0,
          last = 0,
          finished;
        const ended = new Promise((res) => (finished = res));
        const offChunk = await window.__VHX__.listen("chat-stream-chunk", (e) => {
          const now = Date.now();
          latencies.push(now - JSON.parse(e.payload).t);
          if (!first) first = now;
          last = now;
        });
        const offDone = await window.__VHX__.listen("chat-stream-done", () => finished());
        const url = `https://api.orvek.example/bench/stream?n=${lines}&gap=${gapUs}`;
        const startedAt = Date.now();
        const req = { url, method: "POST", headers: {}, body: "{}" };
        const answer = await window.__VHX__.invoke("stream_chat_request", { req }).then(
          () => null,
          (e) => String(e),
        );
        await Promise.race([ended, new Promise((res) => setTimeout(res, 30000))]);
        await offChunk();
        await offDone();
        done({ answer, count: latencies.length, spanMs: last - first, totalMs: last - startedAt, latencies });
      },
      lines,
      gapUs,
    );
    if (r.answer) throw new Error(r.answer);
    // the page's clock rounds down to the millisecond: add half of it back (see above)
    const lat = r.latencies.map((l) => (gapUs ? l + 0.5 : l)).sort((a, b) => a - b);
    return {
      count: r.count,
      rate: (r.count - 1) / (r.spanMs / 1000),
      total: r.count / (r.totalMs / 1000),
      p50: pct(lat, 50),
      p99: pct(lat, 99),
    };
  };
  const report = (what, lines, results) => {
    for (const r of results)
      console.log(
        `  run: ${r.count} chunks, ${r.rate.toFixed(0)} chunks/s, latency p50 ${r.p50.toFixed(1)} ms, p99 ${r.p99.toFixed(1)} ms`,
      );
    const m = [...results].sort((a, b) => a.rate - b.rate)[Math.floor(results.length / 2)];
    console.log(
      `stream to the page's listener, ${what}, ${lines} small data lines (median run of ${results.length}): ` +
        `${m.rate.toFixed(0)} chunks/s; line leaving the server to the listener: p50 ${m.p50.toFixed(1)} ms, p99 ${m.p99.toFixed(1)} ms`,
    );
  };
  await measure(LINES, 0); // warm-up
  await plainClient(200, 0);
  // the flood: the page and the plain client take turns, so both meet the same machine load
  const flood = [],
    plainFlood = [];
  for (let i = 0; i < RUNS; i++) {
    flood.push(await measure(LINES, 0));
    plainFlood.push((await plainClient(LINES, 0)).total);
  }
  report("as fast as the server can send", LINES, flood);
  // from the request to the last line, for both: the plain client's lines come in a few reads
  const pageRate = median(flood.map((r) => r.total));
  const plainRate = median(plainFlood);
  console.log(
    `the same flood from the request to the last line (median of ${RUNS}): page ${pageRate.toFixed(0)} lines/s, ` +
      `plain TLS client, same server and namespace, ${plainRate.toFixed(0)} lines/s; ` +
      `page / plain: ${(pageRate / plainRate).toFixed(2)} (goal: at least 20,000 lines/s and at least 0.5)`,
  );
  // paced: the page and the plain client take turns, so both meet the same machine load
  const paced = [],
    plain = [];
  for (let i = 0; i < RUNS; i++) {
    paced.push(await measure(PACED, 1000));
    const p = await plainClient(PACED, 1000);
    const fine = p.latencies.sort((a, b) => a - b);
    const coarse = p.coarse.sort((a, b) => a - b);
    plain.push({ p50: pct(fine, 50), p99: pct(fine, 99), c50: pct(coarse, 50), c99: pct(coarse, 99) });
  }
  report("one line per millisecond (page clock: whole ms, corrected by +0.5 ms)", PACED, paced);
  for (const p of plain)
    console.log(
      `  plain TLS client run: p50 ${p.p50.toFixed(2)} ms, p99 ${p.p99.toFixed(2)} ms (through a whole-ms clock: p50 ${p.c50.toFixed(1)}, p99 ${p.c99.toFixed(1)})`,
    );
  const pageP99 = median(paced.map((r) => r.p99));
  const plainP99 = median(plain.map((r) => r.p99));
  console.log(
    `plain TLS client, same server and namespace, one line per millisecond (median of ${RUNS}): ` +
      `p50 ${median(plain.map((r) => r.p50)).toFixed(2)} ms, p99 ${plainP99.toFixed(2)} ms; ` +
      `page p99 minus plain p99: ${(pageP99 - plainP99).toFixed(1)} ms; page p99 ${pageP99.toFixed(1)} ms ` +
      `(goal: within one display frame, 16.7 ms; page figures good to about 0.5 ms)`,
  );
} finally {
  await app.quit();
  await server.stop();
}
