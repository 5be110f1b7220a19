// The lab screen while a test logs 2,000 lines: the time per line with the screen showing the
// growing output, against the same run with no screen mounted. Each line waits for the next
// macrotask, so React renders between lines as it would during a real run.
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { MemoryRouter } from "react-router";
import { afterAll, describe, it, vi } from "vitest";
import { openLab, type LabRig } from "@/test/lab";
import type { LabTestContext } from "@/lab/types";

const LINES = 2_000;
let rig: LabRig;

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

const tick = () => new Promise((r) => setImmediate(r));

async function logging(ctx: LabTestContext) {
  for (let i = 0; i < LINES; i++) {
    ctx.log(`turn ${String(i).padStart(4)}  original=${1000 + i}  compressed=${400 + (i % 50)}  ratio=0.6000`);
    await tick();
  }
  return { ok: true, verdict: "done", output: "", metrics: [] };
}

async function timedRun(withScreen: boolean): Promise<number> {
  globalThis.IS_REACT_ACT_ENVIRONMENT = false;
  rig = openLab();
  await rig.signIn();
  const entry = {
    meta: { id: "compression-savings", hitsLiveApi: false, estimatedCostUsd: 0 },
    run: logging,
    loadSources: async () => ({ source: "", helpersSource: "", typesSource: "" }),
  };
  vi.doMock("@/lab/tests", () => ({
    BUILT_IN_TESTS: [entry],
    getBuiltInTest: (id: string) => (id === entry.meta.id ? entry : undefined),
  }));
  const [{ LabView }, { useLabStore }, { getLabTests }, { runLabTest }] = await Promise.all([
    import("@/lab/LabView"),
    import("@/store/labStore"),
    import("@/lab/labTestService"),
    import("@/lab/runner"),
  ]);
  const def = (await getLabTests("en"))[0];
  if (withScreen) {
    render(createElement(MemoryRouter, null, createElement(LabView)));
    await screen.findByText("ORVEK compression savings");
  }
  const start = performance.now();
  await act(async () => {
    await useLabStore.getState().startRun(def.id, def.name, ({ signal, onLog }) => runLabTest(def, { signal, onLog }));
  });
  const ms = performance.now() - start;
  cleanup();
  vi.doUnmock("@/lab/tests");
  await rig.close();
  return ms;
}

describe("lab screen", () => {
  afterAll(() => cleanup());
  it(`prints the time per line while a test logs ${LINES} lines`, async () => {
    const bare = await timedRun(false);
    const shown = await timedRun(true);
    console.log(
      `lab output, ${LINES} lines: ${(bare / LINES).toFixed(3)} ms per line without the screen, ${(shown / LINES).toFixed(3)} ms per line with it (${((shown - bare) / LINES).toFixed(3)} ms per line for the screen)`,
    );
  });
});
