// The lab screen's pure pieces: model prices and the padded rows of the model selector, the chart's
// rows, series colours and theme colours, metric values, the model choices and the export record.
import type { ModelInfo } from "@/store/modelStore";
import type { ProviderKeyEntry } from "@/store/settingsStore";
import type { LabRunResult, LabTestChartPoint } from "./types";

/** The locale of the screen's figures. */
export const screenLocale = (language: string): string => (language === "nb" ? "nb-NO" : "en-US");

/** A price per 1,000 tokens: "—" when missing or 0, else dollars with 4, 5 or 6 decimals by size. */
export function formatModelPrice(price: number | null | undefined): string {
  if (price == null || !Number.isFinite(price) || price === 0) return "—";
  if (price >= 0.01) return "$" + price.toFixed(4);
  if (price >= 0.001) return "$" + price.toFixed(5);
  return "$" + price.toFixed(6);
}

const cut = (s: string, n: number) => s.slice(0, n).padEnd(n, " ");

function optionRow(provider: string, name: string, input: string, output: string): string {
  return cut(provider, 11) + "  " + cut(name, 30) + "  " + input.padStart(9, " ") + "  " + output.padStart(9, " ");
}

/** One row of the model selector: provider, name and both prices in fixed columns. */
export function formatModelOption(
  m: Pick<ModelInfo, "id" | "name" | "provider" | "inputPricePer1k" | "outputPricePer1k">,
): string {
  return optionRow(
    m.provider ?? "",
    m.name || m.id,
    formatModelPrice(m.inputPricePer1k),
    formatModelPrice(m.outputPricePer1k),
  );
}

export const MODEL_OPTION_HEADER = optionRow("PROVIDER", "MODEL", "INPUT/1K", "OUTPUT/1K");

/** The models a test may be billed against: available (own-key: with an active key), by provider, then name. */
export function modelChoices(
  models: readonly ModelInfo[],
  apiMode: string,
  providerKeys: readonly ProviderKeyEntry[],
  locale: string,
): ModelInfo[] {
  const active = new Set(providerKeys.filter((k) => k.active).map((k) => k.provider));
  const collator = new Intl.Collator(locale);
  return models
    .filter((m) => m.available && (apiMode !== "own-key" || active.has(m.providerKey)))
    .sort((a, b) => collator.compare(a.provider, b.provider) || collator.compare(a.name || a.id, b.name || b.id));
}

export type ChartRow = { x: number } & Record<string, number>;

/** One row per distinct x (ascending) with each series' y there (a later point replaces an earlier one), and the series in order of first appearance. */
export function pivotChart(points: readonly LabTestChartPoint[]): { rows: ChartRow[]; series: string[] } {
  const series: string[] = [];
  const byX = new Map<number, ChartRow>();
  for (const p of points) {
    if (!series.includes(p.series)) series.push(p.series);
    let row = byX.get(p.x);
    if (!row) {
      row = { x: p.x } as ChartRow;
      byX.set(p.x, row);
    }
    row[p.series] = p.y;
  }
  return { rows: [...byX.values()].sort((a, b) => a.x - b.x), series };
}

const NAMED_SERIES: Record<string, string> = { original: "#f85149", compressed: "#3fb950", recall: "#00b4d8" };
const CYCLE = ["#00b4d8", "#3fb950", "#d29922", "#f85149"];

/** A series' colour: fixed for the three named ones, else by its position, cycling every four. */
export function seriesColor(name: string, index: number): string {
  return NAMED_SERIES[name] ?? CYCLE[index % CYCLE.length];
}

export function chartTheme(theme: string) {
  const dark = theme === "dark";
  return {
    grid: dark ? "#21262d" : "#d0d7de",
    axis: dark ? "#7d8590" : "#656d76",
    tooltipBg: dark ? "#161b22" : "#fff",
    tooltipText: dark ? "#e6edf3" : "#1f2328",
  };
}

/** A metric's value: an integer with digit grouping, any other number with 6 decimals, then the unit. */
export function formatMetricValue(value: number, unit: string | undefined, locale: string): string {
  const v = Number.isInteger(value)
    ? value.toLocaleString(locale)
    : value.toLocaleString(locale, { minimumFractionDigits: 6, maximumFractionDigits: 6 });
  return unit ? v + " " + unit : v;
}

/** The exported record of a run, keys in their order; no verdict key when the run gave none. */
export function exportRecord(
  testId: string,
  testName: string,
  result: LabRunResult,
  now: Date,
): Record<string, unknown> {
  const out: Record<string, unknown> = { testId, testName, runAt: now.toISOString(), ok: result.ok };
  if (result.verdict !== undefined) out.verdict = result.verdict;
  out.durationMs = result.durationMs;
  out.metrics = result.metrics ?? [];
  out.chart = result.chart ?? [];
  out.output = result.output;
  return out;
}

/** Seconds with two decimals and "s". */
export const seconds = (ms: number): string => (ms / 1000).toFixed(2) + "s";
