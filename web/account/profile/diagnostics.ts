// Diagnostics for support staff: raw probes of the web API's read paths, a report of them, the
// auth probe's copy text and the mirror-debug dump. No character of an access token or gateway
// key ever reaches a result: bodies are masked before they are cut, shown, copied or written.
import { getAccessToken, currentGatewayKey, fetchProfile, maskSecrets } from "@/lib/authService";
import type { ProfileProbe, VarnKeyProbe } from "@/lib/authService";
import { getBillingHistory, totalsDates } from "@/lib/analyticsService";
import { commands, errorText } from "@/lib/bridge";
import { getDashboardSnapshot } from "@/lib/dashboardService";
import { withTimeLimit } from "@/lib/http";
import { getOidcAuthority } from "@/store/settingsStore";

export interface EndpointProbe {
  url: string;
  method: "GET";
  authPrefix: string;
  status: number;
  bodyPreview: string;
  ok: boolean;
  error?: string;
}

export interface SyncDiagnosticsSummary {
  total: number;
  ok: number;
  unauthorized: number;
  notFound: number;
  serverError: number;
  networkError: number;
}

export interface SyncDiagnostics {
  generatedAt: string;
  base: string;
  hasToken: boolean;
  tokenLength: number;
  results: EndpointProbe[];
  summary: SyncDiagnosticsSummary;
}

export const SYNC_DIAGNOSTIC_PATHS: readonly string[] = [
  "/api/me",
  "/api/me/credits",
  "/api/me/billing-settings",
  "/api/me/customer-type",
  "/api/me/account-status",
  "/api/me/allowed-models?app=vhx",
  "/api/me/api-settings",
  "/api/me/theme",
  "/api/me/api-keys-summary",
  "/api/me/plan",
  "/api/me/employees",
  "/api/me/varn-key",
  "/api/me/autotopup",
  "/api/account/balance",
  "/api/account/preferences",
  "/api/account/varn-key?app=vhx",
  "/api/exchange-rates",
];

export const REPORT_FILE_NAME = "vhx-sync-diagnose.md";
export const SYNC_BUTTON_LABEL = "Kjør sync-diagnose";
export const MIRROR_TITLE = "=== VHX mirror-debug ===";
const REPORT_HEADING = "# VHX sync-diagnose";
const PREVIEW_CHARS = 500;
export const PROBE_LIMIT_MS = 15_000;

/** Masks the token and the window's gateway key, and every secret-named member of a body. */
export const maskDiagnostic = (text: string, token: string): string => maskSecrets(text, [token, currentGatewayKey()]);

/** One GET of a web-API path; never fails. A probe that does not answer in 15 s counts as status 0. */
export async function probeEndpoint(url: string, token: string): Promise<EndpointProbe> {
  const authPrefix = token ? `Bearer (${token.length} chars)` : "(none)";
  const headers: Record<string, string> = token
    ? { Authorization: "Bearer " + token, Accept: "application/json" }
    : { Accept: "application/json" };
  try {
    const res = await withTimeLimit(
      commands.httpRequest({ url, method: "GET", headers, body: null }),
      PROBE_LIMIT_MS,
      "timeout",
    );
    const bodyPreview = res.body === "" ? "" : maskDiagnostic(res.body, token).slice(0, PREVIEW_CHARS);
    return {
      url,
      method: "GET",
      authPrefix,
      status: res.status,
      bodyPreview,
      ok: res.status >= 200 && res.status <= 299,
    };
  } catch (e) {
    return {
      url,
      method: "GET",
      authPrefix,
      status: 0,
      bodyPreview: "",
      ok: false,
      error: maskDiagnostic(errorText(e), token),
    };
  }
}

export function summarise(results: readonly EndpointProbe[]): SyncDiagnosticsSummary {
  const count = (f: (p: EndpointProbe) => boolean) => results.filter(f).length;
  return {
    total: results.length,
    ok: count((p) => p.ok),
    unauthorized: count((p) => p.status === 401),
    notFound: count((p) => p.status === 404),
    serverError: count((p) => p.status >= 500),
    networkError: count((p) => p.status === 0),
  };
}

/** Probes the 17 paths one after the other with the current bearer token (or none). */
export async function runSyncDiagnostics(): Promise<SyncDiagnostics> {
  const base = getOidcAuthority().replace(/\/$/, "");
  const token = (await getAccessToken()) ?? "";
  const results: EndpointProbe[] = [];
  for (const path of SYNC_DIAGNOSTIC_PATHS) results.push(await probeEndpoint(base + path, token));
  return {
    generatedAt: new Date().toISOString(),
    base,
    hasToken: token !== "",
    tokenLength: token.length,
    results,
    summary: summarise(results),
  };
}

export function buildSyncDiagnosticsReport(d: SyncDiagnostics): string {
  const s = d.summary;
  const lines = [
    REPORT_HEADING,
    "",
    "**Generert:** " + d.generatedAt,
    "**Base:** " + d.base,
    "**Token i keychain:** " + (d.hasToken ? `ja (${d.tokenLength} tegn)` : "NEI — login mangler"),
    "",
    "## Sammendrag",
    "",
    "- Totalt probet: " + s.total,
    "- 2xx OK: " + s.ok,
    "- 401 Unauthorized: " + s.unauthorized,
    "- 404 Not Found: " + s.notFound,
    "- 5xx Server error: " + s.serverError,
    "- 0 Network/transport error: " + s.networkError,
    "",
    "## Per-endpoint",
    "",
  ];
  for (const p of d.results) {
    lines.push("### " + p.method + " " + p.url, "", "- **Auth:** " + p.authPrefix);
    lines.push("- **Status:** " + p.status + (p.error !== undefined ? " (network error: " + p.error + ")" : ""));
    if (p.bodyPreview !== "") lines.push("- **Body (≤500 tegn):**", "", "```", p.bodyPreview, "```");
    else if (p.error === undefined) lines.push("- **Body:** _(empty)_");
    lines.push("");
  }
  return lines.join("\n");
}

/** The auth probe's two results as the clipboard gets them. */
export function authProbeText(key: VarnKeyProbe | null, profile: ProfileProbe | null): string {
  const lines = ["=== VARN-KEY ENDPOINT ==="];
  if (key) {
    lines.push("URL:   " + key.url, "Token: " + (key.hasToken ? "present" : "MISSING"), "Status: " + key.status);
    if (key.error) lines.push("Error: " + key.error);
    lines.push("Parsed: " + (key.parsedVarnKeyPrefix ?? "(none)"), "Body:   " + key.bodyPreview);
  } else lines.push("(not probed)");
  lines.push("", "=== /api/me ENDPOINT ===");
  if (profile) {
    lines.push(
      "URL:    " + profile.url,
      "Token:  " + (profile.hasToken ? "present" : "MISSING"),
      "Status: " + profile.status,
    );
    if (profile.error) lines.push("Error: " + profile.error);
    lines.push(
      "Keys:   " + profile.topLevelKeys.join(", "),
      'AgentId:   "' + profile.agentIdFound + '"',
      'AgentCode: "' + profile.agentCodeFound + '"',
      "Body:      " + profile.bodyPreview,
    );
  } else lines.push("(not probed)");
  return lines.join("\n");
}

const json = (v: unknown) => JSON.stringify(v, null, 2);
const label = (text: string, width: number) => text.padEnd(width, " ");

/** Whole-number percentage of gross savings in what the month would have cost; halves go up. */
export function controlPercentage(chargeUsd: number, grossSavingsUsd: number): number {
  const charge = chargeUsd + grossSavingsUsd;
  return charge > 0 ? Math.floor((grossSavingsUsd / charge) * 100 + 0.5) : 0;
}

/** The mirror-debug dump: the profile, this month's history and the dashboard's figures as text. */
export async function buildMirrorDump(now = new Date()): Promise<string> {
  const { today, monthStart } = totalsDates(now);
  const [profile, history, snapshot] = await Promise.all([
    fetchProfile(),
    getBillingHistory(monthStart, today, 500, "day"),
    getDashboardSnapshot(),
  ]);
  const month = snapshot.billing.month;
  const env = snapshot.environment;
  const lines = [
    MIRROR_TITLE,
    "Genereret: " + new Date().toISOString(),
    "Periode:   " + monthStart + " → " + today,
    "",
    "--- /api/me (fetchProfile) ---",
    profile ? json(profile) : "(null)",
    "",
    "--- /api/usage/history (måned, period=day) ---",
  ];
  if (history)
    lines.push(
      "summary:",
      json(history.summary),
      "entries.length: " + history.entries.length,
      "periods.length: " + (history.periods ? history.periods.length : "(missing)"),
    );
  else lines.push("(null — endepunkt unåelig)");
  lines.push(
    "",
    "--- DashboardSnapshot VHX bruker ---",
    label("plan:", 13) + (snapshot.plan ? JSON.stringify(snapshot.plan) : "(null — KQ1 mangler endpoint)"),
    label("employees:", 13) +
      (snapshot.employees ? snapshot.employees.length + " rader" : "(null — KQ1 mangler endpoint)"),
    "apiKeyCount: " + (snapshot.apiKeyCount === null ? "(null)" : snapshot.apiKeyCount),
    "billing.month:",
    json(month),
    "billing.today:",
    json(snapshot.billing.today),
    "environment (klima):",
    json(env),
    "",
    "--- VHX-side tall slik dashboardet rendrer (samme felter som EnvCard og SavingsCard) ---",
    "Besparelse-prosent (KQ1 total_savings_pct): " + (history?.summary.totalSavingsPct ?? 0),
    "Besparelse-prosent (VHX klient-side, kontroll): " +
      controlPercentage(month.customerChargeUsd, month.grossSavingsUsd) +
      "%",
    "Besparelse-prosent (rendret i hovedkort): " + month.savingsPct + "%",
    label("Tokens denne måned:", 28) + month.tokensUsed,
    label("Spart denne måned (USD):", 28) + month.customerSavingsUsd.toFixed(6),
    label("Charge denne måned (USD):", 28) + month.customerChargeUsd.toFixed(6),
    label("Energi (kWh):", 28) + env.energyKwh,
    label("CO2 (kg):", 28) + env.co2Kg,
    label("Vann (L):", 28) + env.waterLiters,
    label("GPU-timer:", 28) + env.gpuHours,
    label("Datacenter (m²):", 28) + env.datacenterAreaM2,
  );
  // built from parsed records that carry no secret members; the values themselves are masked anyway
  const token = (await getAccessToken()) ?? "";
  let text = lines.join("\n");
  for (const secret of [token, currentGatewayKey()])
    if (secret) text = text.split(secret).join(maskSecrets(secret, [secret]));
  return text;
}

/** Writes the report where the user chose; cancelling writes nothing. Failures are only logged. */
export async function saveReport(report: string, choosePath: () => Promise<string | null>): Promise<void> {
  try {
    const path = await choosePath();
    if (path) await commands.writeTextFile(path, report);
  } catch (e) {
    console.warn("[syncDiag] save failed:", errorText(e));
  }
}
