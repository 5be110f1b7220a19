// Figures for the streamed chat request as a page receives it: chunks per second that reach the
// page's listener for a fast local stream of 10,000 small "data:" lines, and the time from a line
// leaving the test server (it stamps each line with the wall clock) to the page's listener
// receiving it; for the flood that time is mostly the backlog, so it is also measured for lines
// paced one per millisecond. Runs inside the test network namespace (it starts itself again there).
import { fileURLToPath } from "node:url";
import { launch } from "../lib/harness.mjs";
import { inTestNamespace, runInTestNamespace, startTestServer } from "../lib/netns.mjs";

if (!(await inTestNamespace())) {
  const { code, output } = await runInTestNamespace([fileURLToPath(import.meta.url)]);
  process.stdout.write(output.split("\n").filter((l) => !/dbus-daemon|SpiRegistry/.test(l)).join("\n"));
  process.exit(code ?? 1);
}

const LINES = 10000;
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

const server = await startTestServer();
const app = await launch();
try {
  await app.waitFor(() => document.readyState === "complete");
  const measure = async (lines, gapUs) => {
    const r = await app.run(async (done, lines, gapUs) => {
      const latencies = [];
      let first = 0, last = 0, finished;
      const ended = new Promise((res) => (finished = res));
      const offChunk = await window.__VHX__.listen("chat-stream-chunk", (e) => {
        const now = performance.timeOrigin + performance.now();
        latencies.push(now - JSON.parse(e.payload).t);
        if (!first) first = now;
        last = now;
      });
      const offDone = await window.__VHX__.listen("chat-stream-done", () => finished());
      const url = `https://api.orvek.example/bench/stream?n=${lines}&gap=${gapUs}`;
      const req = { url, method: "POST", headers: {}, body: "{}" };
      const answer = await window.__VHX__.invoke("stream_chat_request", { req }).then(() => null, (e) => String(e));
      await Promise.race([ended, new Promise((res) => setTimeout(res, 30000))]);
      await offChunk();
      await offDone();
      done({ answer, count: latencies.length, spanMs: last - first, latencies });
    }, lines, gapUs);
    if (r.answer) throw new Error(r.answer);
    r.latencies.sort((a, b) => a - b);
    return { count: r.count, rate: (r.count - 1) / (r.spanMs / 1000), p50: pct(r.latencies, 50), p99: pct(r.latencies, 99) };
  };
  const report = (what, lines, results) => {
    for (const r of results)
      console.log(`  run: ${r.count} chunks, ${r.rate.toFixed(0)} chunks/s, latency p50 ${r.p50.toFixed(1)} ms, p99 ${r.p99.toFixed(1)} ms`);
    results.sort((a, b) => a.rate - b.rate);
    const m = results[Math.floor(results.length / 2)];
    console.log(
      `stream to the page's listener, ${what}, ${lines} small data lines (median run of ${results.length}): ` +
        `${m.rate.toFixed(0)} chunks/s; line leaving the server to the listener: p50 ${m.p50.toFixed(1)} ms, p99 ${m.p99.toFixed(1)} ms`,
    );
  };
  await measure(LINES, 0); // warm-up
  const flood = [];
  for (let i = 0; i < RUNS; i++) flood.push(await measure(LINES, 0));
  report("as fast as the server can send", LINES, flood);
  const paced = [];
  for (let i = 0; i < RUNS; i++) paced.push(await measure(2000, 1000));
  report("one line per millisecond", 2000, paced);
} finally {
  await app.quit();
  await server.stop();
}
