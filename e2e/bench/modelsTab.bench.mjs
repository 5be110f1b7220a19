// Figures of the settings tab "models" in the real program with 1,000 models in the catalog:
// from the address change to the painted list (its first rows, of 1,000), and per keystroke of
// a search typed one character at a time, from the input event to the next painted frame.
// Runs inside the test network namespace (it starts itself again there).
import { makeHome } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, until } from "../lib/world.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const MODELS = Number(process.env.BENCH_MODELS ?? 1000);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const QUERY = "model 7";
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const stats = (values) => {
  const t = [...values].sort((a, b) => a - b);
  const mean = t.reduce((a, b) => a + b, 0) / t.length;
  return `mean ${mean.toFixed(1)} ms, p50 ${pct(t, 50).toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`;
};

const world = await startWorld({});
const providers = ["openai", "anthropic", "mistral", "google"];
world.catalog.models = Array.from({ length: MODELS }, (_, i) => ({
  id: `bench-model-${i}`,
  provider_id: providers[i % providers.length],
  display_name: `Bench model ${i}`,
  max_output_tokens: 4096,
  input_price_per_1k_usd: 0.0025,
  output_price_per_1k_usd: 0.01,
}));
world.catalog.version = "bench-" + MODELS;
world.reads.allowedModels.ids = world.catalog.models.map((m) => m.id);

const firsts = [];
const keys = [];
try {
  for (let run = 0; run < RUNS; run++) {
    // the session's Secret Service outlives a run: each run signs in afresh
    clearKeyring();
    const app = await launchInWorld(world, { home: makeHome() });
    try {
      await signIn(app, world, { timeoutMs: 120000 });
      // a first sign-in stays on the welcome screen until it counts as done
      await passWelcome(app, "/chat");
      // the store holds the catalog once the models tab shows every row; the first visit warms it up
      const visit = () =>
        app.run((done, count) => {
          const t0 = performance.now();
          history.pushState({}, "", "/settings?tab=models");
          window.dispatchEvent(new PopStateEvent("popstate"));
          // the list is drawn as a window: its content is in once the first rows are, and the
          // rows count the whole list
          const check = () => {
            const rows = document.querySelectorAll("[data-model-id]");
            if (rows.length >= Math.min(count, 8) && Number(rows[0].getAttribute("aria-setsize")) >= count)
              requestAnimationFrame(() => done(performance.now() - t0));
            else if (performance.now() - t0 > 30000) done(-1);
            else requestAnimationFrame(check);
          };
          check();
        }, MODELS);
      await until(visit, (ms) => ms >= 0, { timeoutMs: 60000, what: `${MODELS} rows` });
      await app.run((done) => {
        history.pushState({}, "", "/settings?tab=appearance");
        window.dispatchEvent(new PopStateEvent("popstate"));
        requestAnimationFrame(() => done(true));
      });
      firsts.push(await visit());
      const perKey = await app.run((done, query) => {
        const input = document.querySelector('input[type="text"]');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const times = [];
        let i = 0;
        const next = () => {
          if (i === query.length) return done(times);
          const t0 = performance.now();
          set.call(input, query.slice(0, ++i));
          input.dispatchEvent(new Event("input", { bubbles: true }));
          requestAnimationFrame(() => requestAnimationFrame(() => (times.push(performance.now() - t0), next())));
        };
        next();
      }, QUERY);
      keys.push(...perKey);
    } finally {
      await app.quit();
    }
  }
  console.log(`models tab, ${MODELS} models, ${RUNS} runs`);
  console.log(`  first render to painted list (its first rows): ${stats(firsts)}`);
  console.log(`  re-filter per keystroke ("${QUERY}", to the second frame): ${stats(keys)}`);
} finally {
  await world.stop();
}
