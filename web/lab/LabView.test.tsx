// The lab screen on the real database and the lab gateway: the first visit, what each kind of
// test shows, a run with its verdict, metrics and history, the export, a run that outlives the
// screen, and a logout in the middle of a run.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { GATEWAY_KEY, TOKEN, openLab, type LabRig } from "@/test/lab";
import { until } from "@/test/services";
import type { LabTestContext } from "./types";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let rig: LabRig;

afterEach(async () => {
  cleanup();
  vi.doUnmock("./tests");
  for (const line of rig.log.lines) {
    expect(line).not.toContain(TOKEN);
    expect(line).not.toContain(GATEWAY_KEY);
  }
  await rig.close();
});

/** A built-in compression-savings test that logs, measures and draws, with both verdicts. */
function registerCompressionFixture() {
  const run = async (ctx: LabTestContext) => {
    ctx.log("turn 1");
    ctx.chartPoint("original", 1, 100);
    ctx.chartPoint("compressed", 1, 40);
    ctx.metric("Average ratio", 0.25);
    ctx.metric("Tokens saved", 12345, "tokens");
    return { ok: true, verdict: "Compression works.", verdictNb: "Kompresjonen virker.", output: "", metrics: [] };
  };
  const entry = {
    meta: { id: "compression-savings", hitsLiveApi: true, estimatedCostUsd: 0.02 },
    run,
    loadSources: async () => ({
      source: "THE TEST SOURCE",
      helpersSource: "THE HELPERS SOURCE",
      typesSource: "THE TYPES SOURCE",
    }),
  };
  vi.doMock("./tests", () => ({
    BUILT_IN_TESTS: [entry],
    getBuiltInTest: (id: string) => (id === entry.meta.id ? entry : undefined),
  }));
}

async function open(options: { dialogAnswers?: unknown[]; signedIn?: boolean; fixture?: boolean } = {}) {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  rig = openLab({ dialogAnswers: options.dialogAnswers });
  await rig.wired;
  if (options.signedIn !== false) await rig.signIn();
  if (options.fixture !== false) registerCompressionFixture();
  const [{ LabView }, settings, models, lab] = await Promise.all([
    import("./LabView"),
    import("@/store/settingsStore"),
    import("@/store/modelStore"),
    import("@/store/labStore"),
  ]);
  settings.useSettingsStore.setState({ varnApiKey: GATEWAY_KEY });
  const mount = () =>
    render(
      <MemoryRouter>
        <LabView />
      </MemoryRouter>,
    );
  const view = mount();
  await screen.findByRole("button", { name: /Select a test|Velg en test/ });
  return { view, mount, settings: settings.useSettingsStore, models: models.useModelStore, lab: lab.useLabStore };
}

async function choose(name: RegExp) {
  fireEvent.click(screen.getByRole("button", { name: /Select a test|Velg en test/ }));
  fireEvent.click(within(screen.getByRole("listbox")).getByRole("option", { name }));
  await waitFor(() =>
    expect(screen.getByRole("button", { name: /Select a test|Velg en test/ }).textContent).toMatch(name),
  );
}

const runButton = () => screen.getByRole("button", { name: /^(Run test|Kjør test) — / });

describe("first visit", () => {
  it.each([
    [
      "usd",
      "en",
      "Estimated cost: ~$0.020000 — worst case, before ORVEK compression. Real charge is shown after the run.",
    ],
    [
      "nok",
      "en",
      "Estimated cost: ~0.185000 kr — worst case, before ORVEK compression. Real charge is shown after the run.",
    ],
    [
      "auto",
      "nb",
      "Anslått kostnad: ~0.185000 kr — verste tilfelle, før ORVEK-komprimering. Den faktiske kostnaden vises etter kjøringen.",
    ],
  ])("selects the first test and shows its cost notice (%s, %s)", async (currency, language, notice) => {
    const s = await open();
    act(() => s.settings.setState({ currency: currency as "usd", language: language as "en" }));
    await waitFor(() => expect(screen.getByTestId("lab-cost-notice").textContent).toBe(notice));
    expect(s.lab.getState().selectedTestId).toBe("compression-savings");
    expect(runButton().getAttribute("aria-label")).toMatch(/ — ORVEK (compression savings|kompresjon-besparelse)$/);
    expect(
      screen.getByText(
        language === "nb" ? "Ingen tidligere kjøringer av denne testen ennå." : "No previous runs for this test yet.",
      ),
    ).toBeTruthy();
  });

  it("shows the empty state when the list cannot be read", async () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    rig = openLab();
    await rig.sql("DROP TABLE lab_test_definitions");
    const { LabView } = await import("./LabView");
    render(
      <MemoryRouter>
        <LabView />
      </MemoryRouter>,
    );
    expect(await screen.findByText("No tests are currently available.")).toBeTruthy();
  });
});

describe("what each test shows", () => {
  const model = (id: string, provider: string, input: number) => ({
    id,
    name: id,
    provider,
    providerKey: provider.toLowerCase(),
    inputPricePer1k: input,
    outputPricePer1k: input * 2,
    available: true,
  });

  it("a live built-in test: cost notice, the model listbox in padded rows and its source", async () => {
    const s = await open();
    act(() => s.models.setState({ models: [model("m-b", "OpenAI", 0.0025), model("m-a", "Anthropic", 0.003)] }));
    const picker = await screen.findByRole("button", { name: /Model$/ });
    fireEvent.click(picker);
    const options = within(screen.getByRole("listbox", { name: "Model" })).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual([
      "Auto — pick cheapest available",
      "PROVIDER     MODEL                            INPUT/1K  OUTPUT/1K",
      "Anthropic    m-a                              $0.00300   $0.00600",
      "OpenAI       m-b                              $0.00250   $0.00500",
    ]);
    expect(options[1].getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(options[2]);
    expect(screen.getByRole("button", { name: /Model$/ }).textContent).toContain("m-a");

    fireEvent.click(screen.getByRole("button", { name: "View source" }));
    // the sources are a module loaded when first shown
    expect(await screen.findByText("THE TEST SOURCE")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Types" }));
    expect(screen.getByText("THE TYPES SOURCE")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hide source" })).toBeTruthy();
  });

  it.each([[/ORVEK health-check/], [/Token & cost estimate/]])(
    "%s: no cost notice, model selector or source",
    async (name) => {
      const s = await open();
      act(() => s.models.setState({ models: [model("m-a", "OpenAI", 0.003)] }));
      await screen.findByRole("button", { name: /Model$/ });
      await choose(name);
      expect(screen.queryByTestId("lab-cost-notice")).toBeNull();
      expect(screen.queryByRole("button", { name: /Model$/ })).toBeNull();
      expect(screen.queryByRole("button", { name: "View source" })).toBeNull();
    },
  );
});

describe("a run", () => {
  it("shows the Norwegian verdict, the metrics in Norwegian figures, the chart and the history", async () => {
    const s = await open();
    act(() => s.settings.setState({ language: "nb" }));
    await screen.findByRole("button", { name: /^Kjør test — ORVEK kompresjon-besparelse$/ });
    fireEvent.click(runButton());
    expect((await screen.findByTestId("lab-verdict")).textContent).toBe("Resultat: Kompresjonen virker.");
    expect(screen.getByTestId("lab-status").textContent).toMatch(/^Bestått/);
    expect(screen.getByTestId("lab-output").textContent).toBe("turn 1");
    const metrics = within(screen.getByTestId("lab-metrics"));
    const values = metrics.getAllByRole("definition").map((d) => d.textContent);
    expect(values).toEqual(["0,250000", "12\u00a0345 tokens"]);
    expect(screen.getByText("Diagram")).toBeTruthy();
    await waitFor(() => expect(within(screen.getByTestId("lab-history")).getAllByRole("listitem")).toHaveLength(1));
  });

  it("keeps the result and the output when the history cannot be read afterwards", async () => {
    await open();
    await choose(/Token & cost estimate/);
    await rig.sql("DROP TABLE lab_results");
    fireEvent.click(runButton());
    await screen.findByTestId("lab-status");
    expect(screen.getByTestId("lab-status").textContent).toMatch(/^Passed/);
    expect(screen.getByTestId("lab-output").textContent).toMatch(/^Token & cost estimate \(sample prompt, 957 chars\)/);
    await until(() => rig.log.lines.some((l) => l.startsWith("[LabView] history read failed:")), "the warning");
  });
});

describe("export", () => {
  async function runEstimate() {
    await choose(/Token & cost estimate/);
    fireEvent.click(runButton());
    await screen.findByRole("button", { name: "Export JSON" });
  }

  it("writes the record of the test that ran, named by it, even after another test is selected", async () => {
    await open({ dialogAnswers: ["/tmp/out-1.json", "/tmp/out-2.json"] });
    await runEstimate();
    const before = Date.now();
    fireEvent.click(screen.getByRole("button", { name: "Export JSON" }));
    await until(() => rig.files.has("/tmp/out-1.json"), "the first file");
    const rec = JSON.parse(rig.files.get("/tmp/out-1.json")!);
    expect(Object.keys(rec)).toEqual(["testId", "testName", "runAt", "ok", "durationMs", "metrics", "chart", "output"]);
    expect(rec).toMatchObject({
      testId: "token-estimate",
      testName: "Token & cost estimate",
      ok: true,
      metrics: [],
      chart: [],
    });
    expect(Date.parse(rec.runAt)).toBeGreaterThanOrEqual(before - 1);
    expect(rig.files.get("/tmp/out-1.json")).toBe(JSON.stringify(rec, null, 2));
    const save = rig.bridge.calls.find((c) => c.cmd === "plugin:dialog|save")!;
    const opts = save.args.options as { defaultPath: string; filters: unknown };
    expect(opts.defaultPath).toMatch(/^lab-token-estimate-\d{13}\.json$/);
    expect(opts.filters).toEqual([{ name: "JSON", extensions: ["json"] }]);

    await choose(/ORVEK health-check/);
    fireEvent.click(screen.getByRole("button", { name: "Export JSON" }));
    await until(() => rig.files.has("/tmp/out-2.json"), "the second file");
    expect(JSON.parse(rig.files.get("/tmp/out-2.json")!).testId).toBe("token-estimate");
  });

  it("a dismissed dialog writes nothing; a failed write warns and shows an error box", async () => {
    await open({ dialogAnswers: [null, "/tmp/out.json"] });
    await runEstimate();
    fireEvent.click(screen.getByRole("button", { name: "Export JSON" }));
    await until(() => rig.bridge.calls.filter((c) => c.cmd === "plugin:dialog|save").length === 1, "the dialog");
    rig.writeFailure = "Failed to write /tmp/out.json: No space left on device";
    fireEvent.click(screen.getByRole("button", { name: "Export JSON" }));
    await until(() => rig.bridge.messages.length === 1, "the error box");
    expect(rig.bridge.calls.find((c) => c.cmd === "plugin:dialog|message")?.args).toEqual({
      message: "Error: Failed to write /tmp/out.json: No space left on device",
      kind: "error",
    });
    expect(rig.files.size).toBe(0);
    expect(rig.log.lines).toContain("[LabView] export failed: Failed to write /tmp/out.json: No space left on device");
  });
});

describe("a run that outlives the screen", () => {
  it("a screen opened again mid-run cancels it and shows its result and history", async () => {
    const s = await open();
    await choose(/ORVEK health-check/);
    rig.gateway.holds.push({ path: "/health" });
    fireEvent.click(runButton());
    await until(() => rig.gateway.heldCount === 1, "the held /health");
    s.view.unmount();
    s.mount();
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect((await screen.findByTestId("lab-status")).textContent).toMatch(/^Failed/);
    expect(screen.getByTestId("lab-output").textContent).toContain(
      "GET https://api.orvek.example/health\n  ERROR: Cancelled",
    );
    await waitFor(() => expect(within(screen.getByTestId("lab-history")).getAllByRole("listitem")).toHaveLength(1));
    rig.gateway.release();
  });

  it("a logout mid-run empties the lab and the run's late end writes nothing", async () => {
    const s = await open();
    await choose(/ORVEK health-check/);
    rig.gateway.holds.push({ path: "/health" });
    fireEvent.click(runButton());
    await until(() => rig.gateway.heldCount === 1, "the held /health");
    const { LOGOUT_RESETS } = await import("@/store/logoutResets");
    // the open screen chooses its first test again at once, so the cleared choice is caught as it passes
    let cleared = false;
    const unsubscribe = s.lab.subscribe((state) => {
      if (state.selectedTestId === null) cleared = true;
    });
    await act(async () => {
      for (const reset of LOGOUT_RESETS) await reset();
    });
    unsubscribe();
    expect(cleared).toBe(true);
    expect(s.lab.getState()).toMatchObject({
      isRunning: false,
      output: "",
      lastRun: null,
      controller: null,
    });
    rig.gateway.release();
    await until(() => rig.gateway.log.length === 1, "the probe's end");
    await new Promise((r) => setTimeout(r, 50));
    expect(s.lab.getState()).toMatchObject({ isRunning: false, output: "", lastRun: null });
    // the next visit starts at the first test again
    await waitFor(() => expect(s.lab.getState().selectedTestId).toBe("compression-savings"));
  });
});
