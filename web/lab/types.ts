// The records through which a gateway test meets the lab: what it declares about itself, what the
// runner hands it, what it returns, and the run's result as the lab screen receives it (a record
// the lab store keeps, so it stands with the program's records in lib).
import type { LabRunResult, LabTestChartPoint, LabTestMetric } from "@/lib/records";

export type { LabRunResult, LabTestChartPoint, LabTestMetric };

/** What a test declares about itself. The screen reads `id`, `hitsLiveApi` and `estimatedCostUsd`. */
export interface LabTestMeta {
  id: string;
  name: string;
  nameNb: string;
  summary: string;
  summaryNb: string;
  /** "flask-conical", "target", "zap" or "sliders-horizontal" */
  icon: string;
  sortOrder: number;
  durationEstimate: string;
  /** The test sends real traffic and so bills the user. */
  hitsLiveApi: boolean;
  /** Worst-case cost of one run in USD before the gateway's compression; 0 when nothing is sent. */
  estimatedCostUsd: number;
}

/** What the runner hands to a test. */
export interface LabTestContext {
  /** Appends one line to the live output and to the run's output. */
  log(line: string): void;
  metric(name: string, value: number, unit?: string): void;
  chartPoint(series: string, x: number, y: number): void;
  /** Aborted once the user cancels; tests look at it between turns. */
  signal: AbortSignal;
  /** The model the user picked for this run, if any. */
  modelOverride?: string;
}

/** What a test answers. Only `ok`, `verdict` and `verdictNb` are read: the log, metrics and chart come from the context. */
export interface LabTestResult {
  ok: boolean;
  verdict: string;
  verdictNb?: string;
  output: string;
  metrics: LabTestMetric[];
  chart?: LabTestChartPoint[];
}

export type LabTestRunner = (ctx: LabTestContext) => Promise<LabTestResult>;

/** One message of the conversation a test builds up and sends whole on every turn. */
export interface ChatTurn {
  role: "system" | "user" | "assistant";
  content: string;
}

/** The gateway's figures for one turn, read from its response headers. */
export interface VarnFigures {
  originalTokens: number;
  compressedTokens: number;
  tokensSaved: number;
  /** saved / original as a fraction */
  compressionRatio: number;
  /** original = compressed + saved within 1 token (or original 0) */
  headerInvariantOk: boolean;
  recallCount: number;
  customerCharge: number;
  grossSavings: number;
  customerSavings: number;
  tolmarProfit: number;
  listpriceUsd: number;
  tier: string;
  requestId: string;
  orvekLatencyMs: number;
  oracleSize: number;
  pinnedFacts: number;
  memoryKb: number;
  bypassed: boolean;
}

/** One answered turn. */
export interface TurnResult {
  reply: string;
  /** every response header, names lower-cased */
  headers: Record<string, string>;
  latencyMs: number;
  status: number;
  varn: VarnFigures;
}

/** What the screen hands to the runner. */
export interface LabRunOptions {
  signal?: AbortSignal;
  modelOverride?: string;
  onLog?: (line: string) => void;
}
