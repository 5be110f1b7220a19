// The lab screen's pure pieces: prices, the selector's padded rows, chart rows and colours, metric
// values in both languages, model choices and the export record.
import { describe, expect, it } from "vitest";
import {
  MODEL_OPTION_HEADER,
  exportRecord,
  formatMetricValue,
  formatModelOption,
  formatModelPrice,
  modelChoices,
  pivotChart,
  seriesColor,
} from "./labFormat";

describe("model prices and rows", () => {
  it.each([
    [undefined, "—"],
    [0, "—"],
    [Number.NaN, "—"],
    [0.03, "$0.0300"],
    [0.01, "$0.0100"],
    [0.0025, "$0.00250"],
    [0.001, "$0.00100"],
    [0.00015, "$0.000150"],
  ])("price %s shows as %s", (price, want) => {
    expect(formatModelPrice(price)).toBe(want);
  });

  it.each([
    {
      name: "columns cut and padded",
      m: {
        id: "x",
        name: "GPT-4o mini with a very long display name",
        provider: "OpenAI Platform",
        inputPricePer1k: 0.00015,
        outputPricePer1k: 0.0006,
      },
      want: "OpenAI Plat  GPT-4o mini with a very long d  $0.000150  $0.000600",
    },
    {
      name: "the id when the name is empty, no prices",
      m: { id: "claude-x", name: "", provider: "", inputPricePer1k: 0, outputPricePer1k: 0 },
      want: "             claude-x                                —          —",
    },
  ])("$name", ({ m, want }) => {
    expect(formatModelOption(m)).toBe(want);
    expect(formatModelOption(m)).toHaveLength(MODEL_OPTION_HEADER.length);
  });

  it("the header row lines up with the rows", () => {
    expect(MODEL_OPTION_HEADER).toBe("PROVIDER     MODEL                            INPUT/1K  OUTPUT/1K");
  });
});

describe("chart", () => {
  it("one row per x ascending, a later point replacing an earlier one, series in order of first point", () => {
    const { rows, series } = pivotChart([
      { series: "compressed", x: 2, y: 20 },
      { series: "original", x: 1, y: 100 },
      { series: "compressed", x: 1, y: 10 },
      { series: "original", x: 2, y: 200 },
      { series: "original", x: 2, y: 210 },
    ]);
    expect(series).toEqual(["compressed", "original"]);
    expect(rows).toEqual([
      { x: 1, original: 100, compressed: 10 },
      { x: 2, compressed: 20, original: 210 },
    ]);
  });

  it.each([
    ["original", 0, "#f85149"],
    ["compressed", 1, "#3fb950"],
    ["recall", 0, "#00b4d8"],
    ["other", 0, "#00b4d8"],
    ["other", 2, "#d29922"],
    ["other", 3, "#f85149"],
    ["other", 5, "#3fb950"],
  ])("series %s at %d draws %s", (name, i, colour) => {
    expect(seriesColor(name, i)).toBe(colour);
  });
});

describe("metric values", () => {
  it.each([
    [3, undefined, "en", "3"],
    [0.25, undefined, "en", "0.250000"],
    [12345, "tokens", "en", "12,345 tokens"],
    [0.25, "USD", "nb", "0,250000 USD"],
    [12345, undefined, "nb", "12\u00a0345"],
  ])("%d %s in %s shows as %j", (value, unit, language, want) => {
    expect(formatMetricValue(value, unit, language === "nb" ? "nb-NO" : "en-US")).toBe(want);
  });
});

describe("model choices", () => {
  const m = (id: string, provider: string, providerKey: string, name = id, available = true) => ({
    id,
    name,
    provider,
    providerKey,
    inputPricePer1k: 0,
    outputPricePer1k: 0,
    available,
  });
  const models = [
    m("b", "OpenAI", "openai"),
    m("z", "Anthropic", "anthropic", ""),
    m("a", "OpenAI", "openai"),
    m("gone", "OpenAI", "openai", "gone", false),
  ];
  it("are the available models by provider and then name", () => {
    expect(modelChoices(models, "varn-credits", [], "en-US").map((x) => x.id)).toEqual(["z", "a", "b"]);
  });
  it("in own-key mode only those with an active key", () => {
    const keys = [
      { provider: "openai", key: "k", active: true, keyPrefix: "k" },
      { provider: "anthropic", key: "k", active: false, keyPrefix: "k" },
    ];
    expect(modelChoices(models, "own-key", keys, "en-US").map((x) => x.id)).toEqual(["a", "b"]);
  });
});

describe("export record", () => {
  const now = new Date("2026-03-01T10:00:00.000Z");
  it("keeps its keys in order and leaves out a missing verdict", () => {
    const rec = exportRecord("token-estimate", "Token & cost estimate", { ok: true, output: "o", durationMs: 3 }, now);
    expect(Object.keys(rec)).toEqual(["testId", "testName", "runAt", "ok", "durationMs", "metrics", "chart", "output"]);
    expect(rec).toMatchObject({ runAt: "2026-03-01T10:00:00.000Z", metrics: [], chart: [] });
  });
  it("carries the English verdict only", () => {
    const rec = exportRecord(
      "t",
      "T",
      { ok: false, output: "", durationMs: 0, verdict: "bad", verdictNb: "dårlig" },
      now,
    );
    expect(Object.keys(rec)).toEqual([
      "testId",
      "testName",
      "runAt",
      "ok",
      "verdict",
      "durationMs",
      "metrics",
      "chart",
      "output",
    ]);
    expect(rec.verdict).toBe("bad");
  });
});
