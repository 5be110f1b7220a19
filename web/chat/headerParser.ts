// The gateway's response headers turned into one record of figures, the recalled snippets it
// reports, and the trust-verification block of a non-streamed answer's body. Nothing here keeps
// state or throws; only a bad recall-sources value is logged.
import type { GatewayMode, QrvData, RecallSource } from "./records";

export interface GatewayMeta {
  tokensSaved: number;
  tokensSavedCustomer: number;
  tokensSavedTolmar: number;
  originalTokens: number;
  compressedTokens: number;
  compressionRatio: number;
  memoryUsage: number;
  grossSavings: number;
  customerSavings: number;
  /** the same value as customerSavings */
  costSaved: number;
  customerCharge: number;
  tolmarProfit: number;
  listpriceUsd: number;
  tier: string;
  customerType: "api" | "credit";
  enterpriseDiscountPctApplied: number;
  balanceAfter: number | null;
  balanceEstimated: boolean;
  billingDegradedReason: string;
  mode: GatewayMode;
  recallCount: number;
  recallKeywords: string[];
  recallSources: RecallSource[];
  requestId: string;
  qrv: QrvData;
}

/** Response headers by name; names are matched without regard to case. */
export type HeaderMap = Readonly<Record<string, string | undefined>>;

// --- value rules ---------------------------------------------------------------------------

/** The leading decimal integer (sign allowed); anything else 0. */
function integer(v: string | undefined): number {
  if (v === undefined) return 0;
  const n = parseInt(v, 10);
  return Number.isFinite(n) ? n || 0 : 0;
}

/** The leading decimal number (sign allowed); not a number or not finite: 0. */
function number(v: string | undefined): number {
  if (v === undefined) return 0;
  const n = parseFloat(v);
  return Number.isFinite(n) ? n || 0 : 0;
}

/** A number that is never negative. */
function amount(v: string | undefined): number {
  const n = number(v);
  return n > 0 ? n : 0;
}

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Absent or empty: null; a whole finite decimal number as it is (negative included); else null. */
function nullableNumber(v: string | undefined): number | null {
  if (v === undefined) return null;
  const t = v.trim();
  if (t === "" || !DECIMAL.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

function flag(v: string | undefined): boolean {
  if (v === undefined) return false;
  const t = v.trim().toLowerCase();
  return t === "true" || t === "1" || t === "yes";
}

function commaList(v: string | undefined): string[] {
  if (v === undefined) return [];
  return v
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/** A JSON array of items as text when the value is one, otherwise the value's comma list. */
function list(v: string | undefined): string[] {
  if (v === undefined) return [];
  const t = v.trim();
  if (t.startsWith("[")) {
    try {
      const parsed: unknown = JSON.parse(t);
      if (Array.isArray(parsed)) return parsed.map((item) => (typeof item === "string" ? item : JSON.stringify(item)));
    } catch {
      // not JSON after all: read it as a comma list
    }
  }
  return commaList(t);
}

function jsonArray<T>(v: string | undefined): T[] {
  if (v === undefined) return [];
  try {
    const parsed: unknown = JSON.parse(v);
    return Array.isArray(parsed) ? (parsed as T[]) : [];
  } catch {
    return [];
  }
}

function oneOf<W extends string>(v: string | undefined, words: readonly W[]): W | undefined {
  return words.find((w) => w === v);
}

const SOURCES_STATUS = ["validated", "available", "unavailable"] as const;
const COMPLIANCE = ["ok", "failed", "not_applicable"] as const;
const QRV_STATUS = ["verified", "partial", "failed"] as const;
const TRUST = ["high", "medium", "low", "critical"] as const;
const DATA_SOURCE = ["training-data", "orvek-memory", "mixed"] as const;
const MODES = ["passive", "first-turn", "passthrough", "degraded"] as const;

// --- headers -------------------------------------------------------------------------------

/** The header map with lower-case names (of two spellings of one name, the later one counts). */
function lowerCased(headers: HeaderMap | null | undefined): Map<string, string> {
  const out = new Map<string, string>();
  if (typeof headers !== "object" || headers === null) return out;
  for (const [name, value] of Object.entries(headers)) {
    if (typeof value === "string") out.set(name.toLowerCase(), value);
  }
  return out;
}

export function parseGatewayHeaders(headers: HeaderMap | null | undefined): GatewayMeta {
  const h = lowerCased(headers);
  const get = (name: string) => h.get(name.toLowerCase());
  // the legacy name counts only when the current one is missing altogether (an empty one counts)
  const withLegacy = (name: string, legacy: string) => amount(h.has(name.toLowerCase()) ? get(name) : get(legacy));
  const optionalText = (name: string) => {
    const v = get(name);
    return v === undefined || v === "" ? undefined : v;
  };

  const customerSavings = withLegacy("X-Varn-Customer-Savings-Usd", "X-Varn-Savings-To-Customer");
  const qrv: QrvData = {
    confidence: integer(get("X-Varn-QRV-Confidence")),
    level: get("X-Varn-QRV-Level") ?? "",
    sources: jsonArray<Record<string, unknown>>(get("X-Varn-QRV-Sources")),
    sourceCount: integer(get("X-Varn-QRV-Source-Count")),
    alignment: get("X-Varn-QRV-Alignment") ?? "",
    alignmentChecks: jsonArray<NonNullable<QrvData["alignmentChecks"]>[number]>(get("X-Varn-QRV-Alignment-Checks")),
    processId: get("X-Varn-QRV-Process-Id") ?? "",
    processSteps: list(get("X-Varn-QRV-Process-Steps")),
  };
  const optional: Partial<QrvData> = {
    sourcesStatus: oneOf(get("X-Varn-QRV-Sources-Status"), SOURCES_STATUS),
    compliance: oneOf(get("X-Varn-QRV-Compliance"), COMPLIANCE),
    status: oneOf(get("X-Varn-QRV-Status"), QRV_STATUS),
    source: optionalText("X-Varn-QRV-Source"),
    trust: oneOf(get("X-Varn-QRV-Trust"), TRUST),
    qrvVersion: optionalText("X-Varn-QRV-Version"),
    dataSource: oneOf(get("X-Varn-QRV-Data-Source"), DATA_SOURCE),
    dataSourceLabel: optionalText("X-Varn-QRV-Data-Source-Label"),
  };
  for (const [k, v] of Object.entries(optional)) {
    if (v !== undefined) (qrv as Record<string, unknown>)[k] = v;
  }

  const varnRequestId = get("X-Varn-Request-Id");
  const requestId = varnRequestId ? varnRequestId : get("X-Request-Id") || "";

  return {
    tokensSaved: integer(get("X-Varn-Tokens-Saved")),
    tokensSavedCustomer: integer(get("X-Varn-Tokens-Saved-Customer")),
    tokensSavedTolmar: integer(get("X-Varn-Tokens-Saved-Tolmar")),
    originalTokens: integer(get("X-Varn-Original-Tokens")),
    compressedTokens: integer(get("X-Varn-Compressed-Tokens")),
    compressionRatio: number(get("X-Varn-Compression-Ratio")),
    memoryUsage: integer(get("X-Varn-Memory-Usage")),
    grossSavings: withLegacy("X-Varn-Gross-Savings-Usd", "X-Varn-Gross-Savings"),
    customerSavings,
    costSaved: customerSavings,
    customerCharge: withLegacy("X-Varn-Customer-Charge-Usd", "X-Varn-Customer-Charge"),
    tolmarProfit: withLegacy("X-Varn-Tolmar-Profit-Usd", "X-Varn-Tolmar-Profit"),
    listpriceUsd: withLegacy("X-Varn-Cost-Basis-Listprice-Usd", "X-Varn-Cost-Basis-Listprice"),
    tier: get("X-Varn-Tier") ?? "",
    customerType: get("X-Varn-Customer-Type") === "api" ? "api" : "credit",
    enterpriseDiscountPctApplied: number(get("X-Varn-Enterprise-Discount-Applied-Pct")),
    balanceAfter: nullableNumber(get("X-Varn-Balance-After")),
    balanceEstimated: flag(get("X-Varn-Balance-Estimated")),
    billingDegradedReason: get("X-Varn-Billing-Degraded") ?? "",
    mode: oneOf(get("X-Varn-Mode"), MODES) ?? "normal",
    recallCount: integer(get("X-Varn-Recall-Count")),
    recallKeywords: commaList(get("X-Varn-Recall-Keywords")),
    recallSources: parseRecallSources(get("X-Varn-Recall-Sources")),
    requestId,
    qrv,
  };
}

// --- recall sources ------------------------------------------------------------------------

/** Base64 (RFC 4648) to bytes. */
function base64Bytes(text: string): Uint8Array {
  const binary = atob(text); // throws on a character outside the alphabet or a bad length
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The recalled snippets of "X-Varn-Recall-Sources": Base64 of UTF-8 JSON, an array of records. */
export function parseRecallSources(value: string | undefined | null): RecallSource[] {
  if (typeof value !== "string") return [];
  const t = value.trim();
  if (t === "") return [];
  let parsed: unknown;
  try {
    // atob alone answers one character per byte; the bytes are UTF-8
    const text = new TextDecoder("utf-8", { fatal: true }).decode(base64Bytes(t));
    parsed = JSON.parse(text);
  } catch (e) {
    console.warn("[headerParser] parseRecallSources failed:", e instanceof Error ? e.message : String(e));
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: RecallSource[] = [];
  for (const e of parsed) {
    if (!isObject(e) || typeof e.snippet !== "string" || e.snippet === "") continue;
    const s: RecallSource = { snippet: e.snippet };
    if (isFiniteNumber(e.turnNumber)) s.turnNumber = e.turnNumber;
    if (isFiniteNumber(e.score)) s.score = e.score;
    if (typeof e.ts === "string" && e.ts !== "") s.ts = e.ts;
    out.push(s);
  }
  return out;
}

// --- the QRV block of a body ---------------------------------------------------------------

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function isFiniteNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

const isWord = <W extends string>(v: unknown, words: readonly W[]): v is W =>
  typeof v === "string" && (words as readonly string[]).includes(v);

/** The block under a non-streamed answer's "_qrv", with only the fields it holds in their shapes. */
export function parseQrvBody(block: unknown): QrvData {
  const out: QrvData = {};
  if (!isObject(block)) return out;
  const { confidence, alignment, sources, process } = block;
  if (isObject(confidence)) {
    if (isFiniteNumber(confidence.score)) out.confidence = confidence.score;
    if (typeof confidence.level === "string") out.level = confidence.level;
  }
  if (isObject(alignment)) {
    if (typeof alignment.status === "string") out.alignment = alignment.status;
    if (Array.isArray(alignment.checks)) out.alignmentChecks = alignment.checks as QrvData["alignmentChecks"];
  }
  if (Array.isArray(sources)) {
    out.sources = sources as Record<string, unknown>[];
    out.sourceCount = sources.length;
  }
  if (isObject(process)) {
    if (typeof process.id === "string") out.processId = process.id;
    if (Array.isArray(process.steps)) {
      out.processSteps = process.steps
        .map((step: unknown) =>
          typeof step === "string" ? step : isObject(step) && typeof step.name === "string" ? step.name : "",
        )
        .filter((step: string) => step !== "");
    }
  }
  if (isWord(block.compliance, COMPLIANCE)) out.compliance = block.compliance;
  if (isWord(block.sources_status, SOURCES_STATUS)) out.sourcesStatus = block.sources_status;
  if (isWord(block.data_source, DATA_SOURCE)) out.dataSource = block.data_source;
  if (typeof block.data_source_label === "string") out.dataSourceLabel = block.data_source_label;
  const breakdown = block.data_source_breakdown;
  if (isObject(breakdown) && isFiniteNumber(breakdown.orvek_pct) && isFiniteNumber(breakdown.training_pct)) {
    out.dataSourceBreakdown = { orvek_pct: breakdown.orvek_pct, training_pct: breakdown.training_pct };
  }
  return out;
}

/**
 * The trust block of a non-streamed answer: the headers' block when its confidence is not 0, with
 * the body's fields laid over it when the body's confidence is above 0; undefined when neither counts.
 */
export function combineQrv(fromHeaders: QrvData, fromBody: QrvData | undefined): QrvData | undefined {
  const base = (fromHeaders.confidence ?? 0) !== 0 ? fromHeaders : undefined;
  if (fromBody && (fromBody.confidence ?? 0) > 0) return { ...base, ...fromBody };
  return base;
}
