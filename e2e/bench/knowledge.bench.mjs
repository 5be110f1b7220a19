// Figures of the knowledge base's upload in the real program, signed in through the test world:
// from the open dialog's answer (the Return key in its location field) to the document's row in
// the list, for a 300-page text PDF made with jsPDF (read by pdf.js in its worker) and a text
// file of 5,000,000 characters. Both ends are read on the wall clock (this process at the key
// press, the page when its list grows). Runs inside the test network namespace (it starts itself
// again there).
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerOpenDialog, pdfOf } from "../lib/documents.mjs";
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, passWelcome, until } from "../lib/world.mjs";
import { median } from "../lib/bench.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 3);

const world = await startWorld();
const home = makeHome("vhx-bench-knowledge-");
const pdfPath = join(home.dir, "long.pdf");
writeFileSync(
  pdfPath,
  pdfOf(Array.from({ length: 300 }, (_, i) => `Page ${i + 1} of 300: the quick brown fox jumps over the lazy dog.`)),
);
const textPath = join(home.dir, "big.log");
writeFileSync(textPath, "log line with some words in it, number 0123456789\n".repeat(100_000));

const app = await launchInWorld(world, { home });
try {
  await signIn(app, world);
  const screen = () =>
    app.run((done) => done(document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen") ?? null));
  for (let attempt = 0; attempt < 5 && (await screen()) !== "KnowledgeView"; attempt++) {
    await passWelcome(app, "/knowledge");
    await sleep(500);
  }
  if ((await screen()) !== "KnowledgeView") throw new Error("the knowledge base did not open");

  // one upload: the wall-clock time from the dialog's answer to the list's new row
  async function upload(path) {
    await app.run((done) => {
      const rows = () => document.querySelectorAll('[data-testid="knowledge-row"]').length;
      const before = rows();
      window.__listedAt = null;
      const watch = new MutationObserver(() => {
        if (rows() > before) {
          window.__listedAt = Date.now();
          watch.disconnect();
        }
      });
      watch.observe(document.body, { childList: true, subtree: true });
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Upload Document").click();
      done(true);
    });
    const answeredAt = await answerOpenDialog(path);
    const listedAt = await until(
      () => app.run((done) => done(window.__listedAt)),
      (t) => t !== null,
      { what: "the new row", timeoutMs: 120000 },
    );
    return listedAt - answeredAt;
  }

  for (const [label, path] of [
    ["300-page text PDF", pdfPath],
    ["text file of 5,000,000 characters", textPath],
  ]) {
    const times = [];
    for (let i = 0; i < RUNS; i++) times.push(await upload(path));
    console.log(
      `upload, dialog answer to listed row, ${label} (${RUNS} runs): median ${median(times)} ms, min ${Math.min(...times)} ms, max ${Math.max(...times)} ms`,
    );
  }
} finally {
  await app.quit();
  home.remove();
  await world.stop();
}
