// The compliance export: the reporting period, the ESRS E1 facts as an XBRL instance document and
// the same facts as CSV. Every fact is tied to the period its figure covers: the token and request
// counts follow the chosen period, the five environmental figures always cover the last 365 days.
import type { DashboardSnapshot } from "@/lib/dashboardService";
import { MAKER_WEB_ORIGIN } from "@/lib/endpoints";
import { csvText, quotedField } from "../logs/csv";

export type CompliancePeriod = "month" | "year" | "total";

export const COMPLIANCE_PERIODS: readonly CompliancePeriod[] = ["month", "year", "total"];

export interface ComplianceTotals {
  energyKwh: number;
  co2Kg: number;
  waterLiters: number;
  gpuHours: number;
  datacenterAreaM2: number;
  tokensUsed: number;
  requestCount: number;
}

export interface ComplianceInput {
  userName: string;
  userEmail: string;
  organisation: string;
  /** The chosen period, YYYY-MM-DD. */
  periodStart: string;
  periodEnd: string;
  /** The start of the environmental figures' window (365 days before now), YYYY-MM-DD. */
  windowStart: string;
  totals: ComplianceTotals;
}

export type UnitKey = "kWh" | "kg" | "L" | "h" | "m2" | "pure";
export type ContextId = "C_PERIOD" | "C_365D";

export interface XbrlFact {
  element: string;
  value: string;
  unit: UnitKey;
  context: ContextId;
  /** The dates of the fact's context. */
  start: string;
  end: string;
}

const DAY_MS = 86_400_000;

const isoDate = (d: Date) => d.toISOString().slice(0, 10);

/** The UTC date 365 days before `now`: the window of the snapshot's environmental figures. */
export function environmentWindowStart(now = new Date()): string {
  return isoDate(new Date(now.getTime() - 365 * DAY_MS));
}

/** The period's first and last UTC dates; the last is always today's UTC date. */
export function compliancePeriodRange(period: string, now = new Date()): { start: string; end: string } {
  const end = isoDate(now);
  if (period === "month") return { start: end.slice(0, 8) + "01", end };
  if (period === "year") {
    const earlier = new Date(now.getTime());
    earlier.setUTCFullYear(earlier.getUTCFullYear() - 1); // 29 February rolls on to 1 March
    return { start: isoDate(earlier), end };
  }
  return { start: environmentWindowStart(now), end };
}

/** A measured figure: two decimals from 1, six from 0.001, below that six in exponent form. */
export function formatXbrlNumber(v: number): string {
  if (!Number.isFinite(v)) return "0";
  const a = Math.abs(v);
  if (a >= 1) return v.toFixed(2);
  if (a >= 0.001) return v.toFixed(6);
  return v.toExponential(6);
}

/** A count as a plain decimal number. */
function formatCount(v: number): string {
  return Number.isFinite(v) ? String(v) : "0";
}

// What XML 1.0 does not allow in a document at all: controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF and lone surrogate halves. Escaping cannot save these.
const NOT_XML_CHAR = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;

/** Text for XML content and attribute values. */
export function escapeXml(s: string): string {
  return s
    .replace(NOT_XML_CHAR, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

export const XBRL_NAMESPACES: readonly (readonly [string, string])[] = [
  ["xbrli", "http://www.xbrl.org/2003/instance"],
  ["xbrldi", "http://xbrl.org/2006/xbrldi"],
  ["iso4217", "http://www.xbrl.org/2003/iso4217"],
  ["utr", "http://www.xbrl.org/2009/utr"],
  ["esrs", "https://xbrl.efrag.org/taxonomy/esrs/2024"],
];

export const ENTITY_SCHEME = MAKER_WEB_ORIGIN + "/customers";

const UNITS: readonly (readonly [UnitKey, string])[] = [
  ["kWh", "utr:kWh"],
  ["kg", "utr:kg"],
  ["L", "utr:L"],
  ["h", "utr:h"],
  ["m2", "utr:m2"],
  ["pure", "xbrli:pure"],
];

/** The seven facts in their fixed order, each on the context whose dates its figure covers. */
export function complianceFacts(input: ComplianceInput): XbrlFact[] {
  const t = input.totals;
  const ownWindow = input.windowStart !== input.periodStart;
  const env = ownWindow
    ? { context: "C_365D" as const, start: input.windowStart, end: input.periodEnd }
    : { context: "C_PERIOD" as const, start: input.periodStart, end: input.periodEnd };
  const period = { context: "C_PERIOD" as const, start: input.periodStart, end: input.periodEnd };
  return [
    { element: "esrs:EnergyConsumption", value: formatXbrlNumber(t.energyKwh), unit: "kWh", ...env },
    { element: "esrs:GrossDirectGHGEmissionsCO2Equivalents", value: formatXbrlNumber(t.co2Kg), unit: "kg", ...env },
    { element: "esrs:WaterWithdrawal", value: formatXbrlNumber(t.waterLiters), unit: "L", ...env },
    { element: "esrs:ComputeGpuHours", value: formatXbrlNumber(t.gpuHours), unit: "h", ...env },
    { element: "esrs:DatacenterFloorArea", value: formatXbrlNumber(t.datacenterAreaM2), unit: "m2", ...env },
    { element: "esrs:TokensConsumed", value: formatCount(t.tokensUsed), unit: "pure", ...period },
    { element: "esrs:AiRequests", value: formatCount(t.requestCount), unit: "pure", ...period },
  ];
}

function contextLines(id: ContextId, entity: string, start: string, end: string): string[] {
  return [
    `  <xbrli:context id="${id}">`,
    "    <xbrli:entity>",
    `      <xbrli:identifier scheme="${escapeXml(ENTITY_SCHEME)}">${escapeXml(entity)}</xbrli:identifier>`,
    "    </xbrli:entity>",
    "    <xbrli:period>",
    `      <xbrli:startDate>${escapeXml(start)}</xbrli:startDate>`,
    `      <xbrli:endDate>${escapeXml(end)}</xbrli:endDate>`,
    "    </xbrli:period>",
    "  </xbrli:context>",
  ];
}

/** The XBRL instance document and its facts. */
export function buildEsrsXbrl(input: ComplianceInput): { xml: string; rows: XbrlFact[] } {
  const rows = complianceFacts(input);
  const entity = input.organisation || input.userName || input.userEmail || "VHX user";
  const ns = XBRL_NAMESPACES.map(
    ([p, uri], i) => `    xmlns:${p}="${uri}"` + (i === XBRL_NAMESPACES.length - 1 ? ">" : ""),
  );
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    "<xbrli:xbrl",
    ...ns,
    ...contextLines("C_PERIOD", entity, input.periodStart, input.periodEnd),
  ];
  const window = rows.find((r) => r.context === "C_365D");
  if (window) lines.push(...contextLines("C_365D", entity, window.start, window.end));
  for (const [key, measure] of UNITS)
    lines.push(`  <xbrli:unit id="U_${key}"><xbrli:measure>${measure}</xbrli:measure></xbrli:unit>`);
  for (const f of rows)
    lines.push(
      `    <${f.element} contextRef="${f.context}" unitRef="U_${f.unit}" decimals="6">${escapeXml(f.value)}</${f.element}>`,
    );
  lines.push("</xbrli:xbrl>");
  return { xml: lines.join("\n") + "\n", rows };
}

export const COMPLIANCE_CSV_HEADER = [
  "element",
  "value",
  "unit",
  "context_period_start",
  "context_period_end",
  "organisation",
] as const;

/** The facts as CSV, each with the dates of its own context. */
export function buildEsrsCsv(input: ComplianceInput): string {
  const organisation = quotedField(input.organisation || input.userName || input.userEmail || "");
  const rows = complianceFacts(input).map((f) => [f.element, f.value, f.unit, f.start, f.end, organisation]);
  return csvText(COMPLIANCE_CSV_HEADER, rows);
}

/** The export's input from the dashboard snapshot, the chosen period and the user's name and e-mail. */
export function complianceInput(
  snapshot: DashboardSnapshot,
  period: CompliancePeriod,
  userName: string,
  userEmail: string,
  now = new Date(),
): ComplianceInput {
  const { start, end } = compliancePeriodRange(period, now);
  const env = snapshot.environment;
  const billing = period === "month" ? snapshot.billing.month : snapshot.billing.total;
  return {
    userName,
    userEmail,
    organisation: snapshot.plan?.companyName || userName || userEmail || "",
    periodStart: start,
    periodEnd: end,
    windowStart: environmentWindowStart(now),
    totals: {
      energyKwh: env.energyKwh,
      co2Kg: env.co2Kg,
      waterLiters: env.waterLiters,
      gpuHours: env.gpuHours,
      datacenterAreaM2: env.datacenterAreaM2,
      tokensUsed: billing.tokensUsed,
      requestCount: billing.requestCount,
    },
  };
}
