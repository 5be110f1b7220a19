// A 20 MiB file read through the bridge by a page script, end to end: the native read, the
// JSON answer, the reply to the page and its decoding there.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "../lib/harness.mjs";
import { median } from "../lib/bench.mjs";

const MiB = 1048576;
const runs = Number(process.env.BENCH_RUNS ?? 5);

const app = await launch();
try {
  const file = join(app.home.dir, "big.txt");
  const line = "Line of a large document: lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  writeFileSync(file, Buffer.from(line.repeat(Math.ceil((20 * MiB) / line.length))).subarray(0, 20 * MiB));

  for (const cmd of ["read_file_bytes", "read_file_content", "fs_read_file"]) {
    const times = await app.run(
      async (done, cmd, path, runs) => {
        const t = [];
        for (let i = 0; i < runs; i++) {
          const s = performance.now();
          const v = await window.__VHX__.invoke(cmd, { path });
          t.push(performance.now() - s);
          if (v.length !== 20971520) throw new Error(`${cmd} answered ${v.length} items`);
        }
        done(t);
      },
      cmd,
      file,
      runs,
    );
    const ms = median(times);
    console.log(
      `${cmd.padEnd(18)} 20 MiB through the bridge: median ${ms.toFixed(0)} ms, ${((20 * MiB) / 1e6 / (ms / 1000)).toFixed(1)} MB/s (${runs} runs)`,
    );
  }
} finally {
  await app.quit();
  app.home.remove();
}
