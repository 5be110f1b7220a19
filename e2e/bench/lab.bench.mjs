// The lab seeder's share of the database open in the real program: each run starts the program on
// a fresh home (a new database) and then again on the same home (an existing one), and reads the
// page's measures of the whole open and of the lab's seeding within it.
import { launch, makeHome } from "../lib/harness.mjs";
import { median } from "../lib/bench.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 5);

async function measures(home) {
  const app = await launch({ home });
  try {
    await app.waitFor(() => performance.getEntriesByName("vhx:db-open").length > 0, 60000);
    return await app.run((done) =>
      done({
        open: performance.getEntriesByName("vhx:db-open")[0].duration,
        // no mark when the stored content's version is the built one: the seeding did not run
        seed: performance.getEntriesByName("vhx:lab-seed")[0]?.duration ?? 0,
      }),
    );
  } finally {
    await app.quit();
  }
}

const fresh = [];
const again = [];
for (let i = 0; i < runs; i++) {
  const home = makeHome();
  try {
    fresh.push(await measures(home));
    again.push(await measures(home));
  } finally {
    home.remove();
  }
}
for (const [label, list] of [
  ["new database", fresh],
  ["existing database", again],
]) {
  const open = median(list.map((m) => m.open));
  const seed = median(list.map((m) => m.seed));
  const ran = list.filter((m) => m.seed > 0).length;
  console.log(
    `lab seeding, ${label} (${list.length} runs): median ${seed.toFixed(1)} ms of a ${open.toFixed(1)} ms open (${((seed / open) * 100).toFixed(1)} %); the seeding ran in ${ran} of them`,
  );
}
