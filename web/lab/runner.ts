// Runs one lab test definition by its runner kind, measures it, stores a short record of the run
// and answers the full result. It never rejects: every failure becomes a failed result.
import { commands, errorText, type HttpResult } from "@/lib/bridge";
import { getAccessToken } from "@/lib/authService";
import { CREDENTIALS, getCredential } from "@/lib/credentials";
import { saveLabResult } from "@/lib/persistence";
import { useModelStore } from "@/store/modelStore";
import { getGatewayEndpoint, useSettingsStore } from "@/store/settingsStore";
import { isGatewayUrl, pad } from "./helpers";
import type { LabTestDefinition } from "./labTestService";
import { getBuiltInTest } from "./tests";
import type { LabRunOptions, LabRunResult, LabTestChartPoint, LabTestContext, LabTestMetric } from "./types";

/** Longest one probe request may take. */
export const PROBE_TIMEOUT_MS = 15_000;

// The lab's logs are stored and exported: their figures always group the English way.
const LOG_LOCALE = "en-US";

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : errorText(e));

/** The rounded-up quarter of the text's length in characters. */
export function estimateTokens(text: string): number {
  return Math.ceil(text.length / 4);
}

export async function runLabTest(definition: LabTestDefinition, options: LabRunOptions = {}): Promise<LabRunResult> {
  const started = Date.now();
  let result: LabRunResult;
  try {
    switch (definition.runner) {
      case "in-app":
        result = await runInAppTest(definition, options);
        break;
      case "http-probe":
        result = await runHttpProbe(options.signal);
        break;
      case "token-estimate":
        result = await runTokenEstimate();
        break;
      default:
        result = { ok: false, output: "Unknown runner: " + definition.runner, durationMs: 0 };
    }
  } catch (e) {
    result = { ok: false, output: messageOf(e), durationMs: Date.now() - started };
  }
  if (result.durationMs === 0) result = { ...result, durationMs: Date.now() - started };
  await storeLabResult(definition.id, result);
  return result;
}

export async function runInAppTest(definition: LabTestDefinition, options: LabRunOptions): Promise<LabRunResult> {
  const started = Date.now();
  const test = getBuiltInTest(definition.id);
  if (!test) return { ok: false, output: `Built-in test "${definition.id}" not registered.`, durationMs: 0 };
  const lines: string[] = [];
  const metrics: LabTestMetric[] = [];
  const chart: LabTestChartPoint[] = [];
  const ctx: LabTestContext = {
    log(line) {
      lines.push(line);
      options.onLog?.(line);
    },
    metric(name, value, unit) {
      metrics.push(unit === undefined ? { name, value } : { name, value, unit });
    },
    chartPoint(series, x, y) {
      chart.push({ series, x, y });
    },
    signal: options.signal ?? new AbortController().signal,
    modelOverride: options.modelOverride,
  };
  try {
    const answer = await test.run(ctx);
    return {
      ok: answer.ok,
      output: lines.join("\n"),
      durationMs: Date.now() - started,
      verdict: answer.verdict,
      verdictNb: answer.verdictNb,
      metrics,
      chart,
    };
  } catch (e) {
    const message = messageOf(e);
    lines.push("\nERROR: " + message);
    return { ok: false, output: lines.join("\n"), durationMs: Date.now() - started, verdict: message, metrics, chart };
  }
}

// --- the health probe -----------------------------------------------------------------------

/** Races a probe request against its time limit and the run's cancellation (its late answer is dropped). */
function probeRequest(url: string, headers: Record<string, string>, signal?: AbortSignal): Promise<HttpResult> {
  return new Promise((resolve, reject) => {
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    };
    const onAbort = () => {
      done();
      reject(new Error("Cancelled"));
    };
    const timer = setTimeout(() => {
      done();
      reject(new Error(`Timed out after ${PROBE_TIMEOUT_MS} ms`));
    }, PROBE_TIMEOUT_MS);
    signal?.addEventListener("abort", onAbort, { once: true });
    commands.httpRequest({ url, method: "GET", headers, body: null }).then(
      (r) => {
        done();
        resolve(r);
      },
      (e) => {
        done();
        reject(new Error(errorText(e)));
      },
    );
  });
}

/** A header value that holds one of the secrets, shown only by its length. */
function masked(value: string, secrets: readonly string[]): string {
  return secrets.some((s) => s && value.includes(s)) ? `(masked, ${value.length} chars)` : value;
}

/** Checks that the gateway answers: its "/health", then the endpoint itself. */
export async function runHttpProbe(signal?: AbortSignal): Promise<LabRunResult> {
  const started = Date.now();
  const endpoint = getGatewayEndpoint();
  const urls = [endpoint.replace(/\/$/, "") + "/health", endpoint];
  // the user's token goes to the gateway's own host only
  const toGateway = isGatewayUrl(endpoint);
  let token = "";
  if (toGateway) {
    try {
      token = (await getAccessToken()) ?? "";
    } catch {
      token = "";
    }
  }
  let gatewayKey = useSettingsStore.getState().varnApiKey;
  if (!gatewayKey) gatewayKey = (await getCredential(CREDENTIALS.gatewayKey).catch(() => null)) ?? "";
  const secrets = [token, gatewayKey].filter((s) => s.length > 0);

  const lines = ["ORVEK health-check", "endpoint: " + endpoint, "hasToken: " + String(token !== ""), ""];
  const headers: Record<string, string> = token
    ? { Authorization: "Bearer " + token, Accept: "application/json" }
    : { Accept: "application/json" };
  let ok = false;
  for (const url of urls) {
    lines.push("GET " + url);
    if (signal?.aborted) {
      lines.push("  ERROR: Cancelled", "");
      continue;
    }
    const t0 = Date.now();
    try {
      const res = await probeRequest(url, headers, signal);
      lines.push("  status: " + res.status, "  latency: " + (Date.now() - t0) + "ms", "  bodyLen: " + res.body.length);
      for (const [name, value] of Object.entries(res.headers))
        if (name.toLowerCase().startsWith("x-varn-")) lines.push(`  ${name}: ${masked(String(value), secrets)}`);
      if (res.status >= 200 && res.status <= 399) ok = true;
    } catch (e) {
      lines.push("  ERROR: " + messageOf(e));
    }
    lines.push("");
  }
  return { ok, output: lines.join("\n"), durationMs: Date.now() - started };
}

// --- the token estimate -----------------------------------------------------------------------

export const SAMPLE_PROMPT =
  "You are a senior product engineer. Summarise the following customer-support thread into 5 bullet points, identify the root cause, and suggest a fix. Keep the tone professional and concise. Thread:" +
  "\n\n" +
  "Customer: My API requests are being rate-limited. ".repeat(15) +
  "\n\nThanks.";

const LABEL_WIDTH = 33;
const NAME_WIDTH = 28;

/** A local estimate of the sample prompt's tokens and its input cost on every available model. */
export async function runTokenEstimate(): Promise<LabRunResult> {
  const started = Date.now();
  const group = (n: number) => n.toLocaleString(LOG_LOCALE);
  const raw = estimateTokens(SAMPLE_PROMPT);
  const compressed = Math.round(raw * 0.4);
  const delta = raw - compressed;
  const share = Math.round((delta / Math.max(raw, 1)) * 100);
  const lines = [
    `Token & cost estimate (sample prompt, ${SAMPLE_PROMPT.length} chars)`,
    "",
    pad("Raw input tokens (approx):", LABEL_WIDTH) + group(raw),
    pad("After typical 60% compression:", LABEL_WIDTH) + group(compressed),
    pad("Compression delta:", LABEL_WIDTH) + "-" + group(delta) + " tokens (" + share + "%)",
    "",
  ];
  const models = useModelStore.getState().getAvailableModels();
  if (models.length === 0) lines.push("No models loaded yet — token cost estimate skipped.");
  else {
    lines.push("Cost across available models (input only, USD):");
    for (const m of models) {
      // a model without a stated price costs nothing here rather than NaN
      const price = Number.isFinite(m.inputPricePer1k) ? m.inputPricePer1k : 0;
      const rawCost = (raw / 1000) * price;
      const orvekCost = (compressed / 1000) * price;
      lines.push(
        "  " +
          pad(m.name, NAME_WIDTH) +
          " raw=$" +
          rawCost.toFixed(6) +
          "  orvek=$" +
          orvekCost.toFixed(6) +
          "  saved=$" +
          (rawCost - orvekCost).toFixed(6),
      );
    }
  }
  return { ok: true, output: lines.join("\n"), durationMs: Date.now() - started };
}

// --- storing --------------------------------------------------------------------------------

/** Stores {ok, durationMs, output} of the run for the signed-in user; nothing without one. */
export async function storeLabResult(testId: string, result: LabRunResult): Promise<void> {
  try {
    await saveLabResult({
      id: crypto.randomUUID(),
      testType: testId,
      runAt: new Date().toISOString(),
      resultJson: JSON.stringify({ ok: result.ok, durationMs: result.durationMs, output: result.output }),
    });
  } catch (e) {
    console.warn("[labRunner] storing the run failed:", errorText(e));
  }
}
