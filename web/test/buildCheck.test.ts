// @vitest-environment node
// The build check: the program's build succeeds without any of the test rig, and a build that
// pulls in a module of the test rig fails.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { build } from "vite";
import { keepTestRigOut } from "../buildChecks";

const WEB = fileURLToPath(new URL("..", import.meta.url));
let dirs: string[] = [];
const temp = () => {
  const d = mkdtempSync(join(tmpdir(), "vhx-build-"));
  dirs.push(d);
  return d;
};

afterEach(() => {
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
  dirs = [];
});

describe("the build check", () => {
  it("the program builds, and nothing of the test rig is in it", async () => {
    const outDir = temp();
    await build({ configFile: join(WEB, "vite.config.ts"), logLevel: "silent", build: { outDir, emptyOutDir: true } });
    const js = readdirSync(join(outDir, "assets")).filter((f) => f.endsWith(".js"));
    expect(js.length).toBeGreaterThan(0);
    for (const f of js) {
      const text = readFileSync(join(outDir, "assets", f), "utf8");
      expect(text).not.toMatch(/better-sqlite3|sql-worker|createTestBridge/);
    }
  });

  it("fails a build into which a module of the test rig finds its way", async () => {
    const dir = temp();
    const entry = join(dir, "entry.js");
    writeFileSync(
      entry,
      `import { createTestBridge } from ${JSON.stringify(join(WEB, "test", "bridge.ts"))};\nconsole.log(createTestBridge);\n`,
    );
    const run = build({
      configFile: false,
      root: dir,
      logLevel: "silent",
      plugins: [keepTestRigOut()],
      build: { outDir: join(dir, "out"), write: false, rollupOptions: { input: entry } },
    });
    await expect(run).rejects.toThrow(/test-only module in the build: \S*[\\/]web[\\/]test[\\/]/);
  });
});
