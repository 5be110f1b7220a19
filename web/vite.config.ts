import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { keepTestRigOut } from "./buildChecks.ts";

const WEB = fileURLToPath(new URL(".", import.meta.url));
// how much longer the tests' waits may take on a loaded machine (see test/timeFactor.ts)
const TIME_FACTOR = Math.max(1, Number(process.env.VHX_TEST_TIME_FACTOR) || 1);

// The version of the built-in rows that every database open checks: a digest of the help content,
// the lab definitions and the two seeders that write them. A build that changes any of them
// writes the rows again at the next open; an unchanged one reads one row.
const SEEDED_SOURCES = [
  "shell/help/content/helpContent.ts",
  "shell/help/helpService.ts",
  "lab/labDefinitions.ts",
  "lab/labTestService.ts",
];
const seedContentVersion = (() => {
  const h = createHash("sha256");
  for (const f of SEEDED_SOURCES) h.update(f + "\0").update(readFileSync(WEB + f));
  return h.digest("hex").slice(0, 16);
})();

// The built front end goes to native/dist, where the native build embeds it.
export default defineConfig({
  root: WEB,
  plugins: [react(), tailwindcss(), keepTestRigOut()],
  define: { __SEED_CONTENT_VERSION__: JSON.stringify(seedContentVersion) },
  // "@/lib/db" is web/lib/db from anywhere in web/ (the same alias as tsconfig.json's paths)
  resolve: { alias: [{ find: /^@\//, replacement: WEB }] },
  build: {
    outDir: fileURLToPath(new URL("../native/dist", import.meta.url)),
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 4096,
  },
  server: { port: 1420, strictPort: true },
  test: {
    // the rig's own tests in test/, and component and service tests beside their code
    include: ["test/**/*.test.{ts,tsx}", "{lib,store,shell,chat,account,lab}/**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**"],
    environment: "happy-dom",
    // a wait on a condition may take longer on a loaded machine (see test/timeFactor.ts)
    testTimeout: 60000 * TIME_FACTOR,
    // the hooks open windows and databases, as slow on a loaded machine as the tests themselves
    hookTimeout: 60000 * TIME_FACTOR,
    setupFiles: ["test/setup.ts"],
    benchmark: { include: ["bench/**/*.bench.ts"] },
    // pdf.js for Node under the tests: its legacy build, whose worker runs in the same thread
    alias: [
      {
        find: /^pdfjs-dist$/,
        replacement: fileURLToPath(new URL("./node_modules/pdfjs-dist/legacy/build/pdf.mjs", import.meta.url)),
      },
      {
        find: /^pdfjs-dist\/build\/pdf\.worker\.min\.mjs\?url$/,
        replacement: fileURLToPath(new URL("./test/pdfWorkerUrl.ts", import.meta.url)),
      },
    ],
  },
});
