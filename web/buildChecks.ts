// Build checks: the test rig and the packages only tests use never reach the built program.
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const TEST_RIG = fileURLToPath(new URL("./test/", import.meta.url));
const TEST_ONLY_PACKAGES = /[\\/]node_modules[\\/](better-sqlite3|happy-dom|vitest|@vitest|@testing-library)[\\/]/;

function forbidden(id: string): boolean {
  const file = id.replace(/^\0/, "").split("?")[0];
  return file.startsWith(TEST_RIG) || TEST_ONLY_PACKAGES.test(file);
}

export function keepTestRigOut(): Plugin {
  return {
    name: "vhx-keep-test-rig-out",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const item of Object.values(bundle)) {
        if (item.type !== "chunk") continue;
        const ids = new Set([...item.moduleIds, ...Object.keys(item.modules)]);
        for (const id of ids)
          if (forbidden(id)) this.error(`test-only module in the build: ${id} (in ${item.fileName})`);
      }
    },
  };
}
