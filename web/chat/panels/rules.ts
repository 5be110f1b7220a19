// The rules behind the answer panels, as plain functions: what each panel shows and in which colour.
import type { TranslationKey } from "@/shell/i18n/dictionary";

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// --- links ---------------------------------------------------------------------------------

/** An address that may become a link: http and https only, read with URL; anything else is text. */
export function safeLinkUrl(url: unknown): string | null {
  if (typeof url !== "string" || url === "") return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
}

// --- compression ---------------------------------------------------------------------------

export type Tone = "success" | "warning" | "accent";

export function compressionShown(ratio: number | undefined): { percent: number; tone: Tone } | null {
  if (typeof ratio !== "number" || !Number.isFinite(ratio) || ratio <= 0) return null;
  const pct = ratio > 1 ? ratio : ratio * 100;
  const percent = Math.min(99, Math.max(0, Math.round(pct)));
  return { percent, tone: percent >= 50 ? "success" : percent >= 25 ? "warning" : "accent" };
}

// --- savings -------------------------------------------------------------------------------

export interface SavingsFields {
  costWithVarn?: number;
  costWithoutVarn?: number;
  customerCharge?: number;
  bonusBurn?: number;
  grossSavings?: number;
  customerSavings?: number;
  tolmarProfit?: number;
  customerType?: string;
  balanceAfter?: number | null;
  tokensSaved?: number;
  tokensSavedCustomer?: number;
  tokensSavedTolmar?: number;
  listpriceUsd?: number;
  tier?: string;
  enterpriseDiscountPctApplied?: number;
}

export type SavingsRow =
  | { key: "listprice"; amount: number; discountPct: number | null }
  | { key: "tokensSplit"; customer: number; tolmar: number }
  | { key: "gross" | "yours" | "tolmarShare"; amount: number }
  | { key: "charge"; amount: number | null }
  | { key: "bonus"; bonus: number; debited: number }
  | { key: "apiInvoice" }
  | { key: "balance"; amount: number };

export type SavingsView =
  | {
      kind: "billing";
      api: boolean;
      headline: "yourSavings" | "customerCharge";
      amount: number;
      tier: string | null;
      rows: SavingsRow[];
    }
  | { kind: "legacy"; saving: number; without: number; with: number }
  | null;

export function savingsView(m: SavingsFields): SavingsView {
  const billing =
    num(m.customerCharge) > 0 || num(m.grossSavings) > 0 || num(m.tolmarProfit) > 0 || num(m.listpriceUsd) > 0;
  if (!billing) {
    if (!num(m.costWithVarn) && !num(m.costWithoutVarn)) return null;
    const saving = Math.max(0, num(m.costWithoutVarn) - num(m.costWithVarn));
    if (!(saving > 0)) return null;
    return { kind: "legacy", saving, without: num(m.costWithoutVarn), with: num(m.costWithVarn) };
  }
  const api = m.customerType === "api";
  const rows: SavingsRow[] = [];
  if (num(m.listpriceUsd) > 0)
    rows.push({
      key: "listprice",
      amount: num(m.listpriceUsd),
      discountPct: num(m.enterpriseDiscountPctApplied) > 0 ? num(m.enterpriseDiscountPctApplied) : null,
    });
  if (num(m.tokensSaved) > 0 && num(m.tokensSavedCustomer) > 0)
    rows.push({ key: "tokensSplit", customer: num(m.tokensSavedCustomer), tolmar: num(m.tokensSavedTolmar) });
  if (num(m.grossSavings) > 0) rows.push({ key: "gross", amount: num(m.grossSavings) });
  if (num(m.customerSavings) > 0) rows.push({ key: "yours", amount: num(m.customerSavings) });
  if (num(m.tolmarProfit) > 0) rows.push({ key: "tolmarShare", amount: num(m.tolmarProfit) });
  rows.push({ key: "charge", amount: api ? null : num(m.customerCharge) });
  if (!api && num(m.bonusBurn) > 0)
    rows.push({
      key: "bonus",
      bonus: num(m.bonusBurn),
      debited: Math.max(0, num(m.customerCharge) - num(m.bonusBurn)),
    });
  if (api && num(m.tolmarProfit) > 0) rows.push({ key: "apiInvoice" });
  if (m.balanceAfter !== undefined && m.balanceAfter !== null && !api)
    rows.push({ key: "balance", amount: num(m.balanceAfter) });
  return {
    kind: "billing",
    api,
    headline: api ? "yourSavings" : "customerCharge",
    amount: api ? num(m.customerSavings) : num(m.customerCharge),
    tier: m.tier ? m.tier : null,
    rows,
  };
}

const TIER_TINT: Record<string, string> = {
  premium: "bg-varn-warning/15 text-varn-warning",
  standard: "bg-varn-accent/15 text-varn-accent",
  fast: "bg-varn-success/15 text-varn-success",
  budget: "bg-varn-light-muted/15 text-varn-light-muted dark:text-varn-dark-muted",
  reasoning: "bg-varn-accent2/15 text-varn-accent2",
};

export const tierTint = (tier: string): string =>
  TIER_TINT[tier] ?? "bg-varn-light-border/40 text-varn-light-text dark:bg-varn-dark-border dark:text-varn-dark-text";

// --- cost comparison -----------------------------------------------------------------------

export const estimateTokens = (text: string): number => Math.ceil(text.length / 4);

const positiveOr0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

export function costEstimate(
  question: string,
  answer: string,
  inputPricePer1k: number,
  outputPricePer1k: number,
  ratio: number,
): { without: number; with: number } | null {
  const input = positiveOr0(estimateTokens(question));
  const output = positiveOr0(estimateTokens(answer));
  if (input === 0 && output === 0) return null;
  const inPrice = positiveOr0(inputPricePer1k);
  const outPrice = positiveOr0(outputPricePer1k);
  const r = Math.min(0.99, Math.max(0, Number.isFinite(ratio) ? ratio : 0));
  const without = (input * inPrice) / 1000 + (output * outPrice) / 1000;
  const withVarn = (input * (1 - r) * inPrice) / 1000 + (output * outPrice) / 1000;
  if (without <= 0 && withVarn <= 0) return null;
  return { without, with: withVarn };
}

// --- mode badge ----------------------------------------------------------------------------

export type BadgeKind = "estimated" | "first-turn" | "passive" | "passthrough" | "degraded";

export function modeBadgeKind(m: { mode?: string; firstTurn?: boolean; balanceEstimated?: boolean }): BadgeKind | null {
  if (m.balanceEstimated === true) return "estimated";
  const kind = m.firstTurn === true ? "first-turn" : (m.mode ?? "normal");
  if (kind === "first-turn" || kind === "passive" || kind === "passthrough" || kind === "degraded") return kind;
  return null;
}

// --- trust ---------------------------------------------------------------------------------

export function trustLevel(confidence: number): { colour: string; key: TranslationKey } {
  if (confidence >= 90) return { colour: "#3fb950", key: "qrv.verified" };
  if (confidence >= 70) return { colour: "#00b4d8", key: "qrv.high" };
  if (confidence >= 40) return { colour: "#d29922", key: "qrv.medium" };
  return { colour: "#f85149", key: "qrv.low" };
}

/** The trust bar's width in percent: the confidence kept within 0 and 100. */
export const trustBarWidth = (confidence: unknown): number => Math.min(100, Math.max(0, num(confidence)));

export type StatusIcon = "passed" | "flagged" | "failed" | "info";

export function alignmentStatus(q: { compliance?: string; alignment?: string; sources?: unknown[] }): {
  key: TranslationKey;
  icon: StatusIcon;
} {
  if (q.compliance === "ok") return { key: "qrv.complianceOk", icon: "passed" };
  if (q.compliance === "failed") return { key: "qrv.complianceFailed", icon: "failed" };
  if (q.compliance === "not_applicable") return { key: "qrv.complianceNotApplicable", icon: "info" };
  if (q.alignment === "failed" && (q.sources ?? []).length === 0) return { key: "qrv.notEvaluated", icon: "info" };
  if (q.alignment === "flagged") return { key: "qrv.flagged", icon: "flagged" };
  if (q.alignment === "failed") return { key: "qrv.failed", icon: "failed" };
  return { key: "qrv.passed", icon: "passed" };
}

const CHECK_NAMES: Record<string, TranslationKey> = {
  confabulation: "qrv.confabulation",
  topic_drift: "qrv.topicDrift",
  injection: "qrv.injection",
  fact_integrity: "qrv.factIntegrity",
};

export function checkName(name: string, t: (key: TranslationKey) => string): string {
  const key = Object.hasOwn(CHECK_NAMES, name) ? CHECK_NAMES[name] : undefined;
  return key ? t(key) : name.replaceAll("_", " ");
}

// --- model display name --------------------------------------------------------------------

const PROVIDER_NAMES: Record<string, string> = {
  anthropic: "Anthropic",
  openai: "OpenAI",
  google: "Google",
  mistral: "Mistral",
  xai: "xAI",
  deepseek: "DeepSeek",
  meta: "Meta",
};

function providerFromId(lower: string): string | null {
  if (lower.startsWith("claude-")) return "anthropic";
  if (lower.startsWith("gpt-") || lower.startsWith("o1") || lower.startsWith("o3")) return "openai";
  if (lower.startsWith("gemini-")) return "google";
  if (lower.startsWith("mistral-") || lower.startsWith("mixtral-")) return "mistral";
  if (lower.startsWith("grok-")) return "xai";
  if (lower.startsWith("deepseek-")) return "deepseek";
  if (lower.startsWith("llama")) return "meta";
  return null;
}

const WORDS = /-(opus|sonnet|haiku|flash|pro|nano|turbo|mini|large|small)/gi;

export function modelDisplayName(id: string): string {
  let provider: string | null;
  let name: string;
  const slash = id.indexOf("/");
  if (slash >= 0) {
    provider = id.slice(0, slash);
    name = id.slice(slash + 1);
  } else {
    name = id;
    provider = providerFromId(id.toLowerCase());
  }
  const shownProvider = provider === null ? null : (PROVIDER_NAMES[provider.toLowerCase()] ?? provider);
  const rewritten = name
    .replace(/^claude-/i, "Claude ")
    .replace(/^gpt-/i, "GPT-")
    .replace(/^gemini-/i, "Gemini ")
    .replace(WORDS, (_, w: string) => " " + w[0].toUpperCase() + w.slice(1).toLowerCase());
  if (shownProvider && rewritten) return `${shownProvider} / ${rewritten}`;
  return rewritten || shownProvider || "";
}

// --- pop-over placement --------------------------------------------------------------------

/** A rectangle in window coordinates, as getBoundingClientRect answers it. */
export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface Placement {
  side: "above" | "below";
  /** The height the pop-over may take on that side before it leaves the view. */
  maxHeight: number;
  /** How far the pop-over's left edge sits from the pill's (negative: moved left). */
  offsetX: number;
}

/**
 * Where a pill's pop-over opens inside the visible part of its scroll container: above the pill
 * when it fits there, else below when it fits there, else on the roomier side, cut to that room.
 * Its left edge is the pill's, moved left as far as needed to end inside the view, but never past
 * the view's left edge.
 */
export function popoverPlacement(pill: Box, panel: { width: number; height: number }, view: Box, gap = 4): Placement {
  const above = Math.max(0, pill.top - view.top - gap);
  const below = Math.max(0, view.bottom - pill.bottom - gap);
  const side = panel.height <= above ? "above" : panel.height <= below ? "below" : above >= below ? "above" : "below";
  let left = Math.min(pill.left, view.right - panel.width);
  left = Math.max(left, view.left);
  return { side, maxHeight: side === "above" ? above : below, offsetX: left - pill.left };
}
