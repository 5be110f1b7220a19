// What every gateway test uses to reach the gateway: the endpoint and key, the model that gets
// billed, one chat turn with the gateway's figures read from its headers, and small formatting and
// pacing helpers. The helpers keep no state: every call reads the settings and the key afresh.
import build from "../../native/config/build.json";
import { chatCompletion } from "@/lib/api";
import { getDefaultModelForProvider } from "@/lib/catalogClient";
import { CREDENTIALS, getCredential } from "@/lib/credentials";
import { useModelStore } from "@/store/modelStore";
import { getGatewayEndpoint, useSettingsStore } from "@/store/settingsStore";
import type { ChatTurn, TurnResult, VarnFigures } from "./types";

/** Longest a turn may take before it fails. */
export const TURN_TIMEOUT_MS = 120_000;

const CANCELLED = "Cancelled";

/** The gateway's endpoint and the user's gateway key. */
export async function resolveVarnCreds(): Promise<{ baseURL: string; varnKey: string }> {
  const s = useSettingsStore.getState();
  const baseURL = getGatewayEndpoint();
  const varnKey = s.varnApiKey || (await getCredential(CREDENTIALS.gatewayKey)) || "";
  if (!varnKey) throw new Error(`VARN_API_KEY missing — sign in via ${build.makerWebHost} first.`);
  return { baseURL, varnKey };
}

/** True when `url` is https on the gateway's own host: the only place the key and the token may go. */
export function isGatewayUrl(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "https:" && u.hostname.toLowerCase() === build.gatewayApiHost;
  } catch {
    return false;
  }
}

function hostOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

/** The model the test is billed against: the user's pick, else the first fast or budget model, else the first. */
export async function pickTestModel(override?: string): Promise<string> {
  const picked = override?.trim();
  if (picked) return picked;
  const models = useModelStore.getState().getAvailableModels();
  if (models.length) return (models.find((m) => m.tier === "fast" || m.tier === "budget") ?? models[0]).id;
  try {
    return (await getDefaultModelForProvider("varn")) || "gpt-4o-mini";
  } catch {
    return "gpt-4o-mini";
  }
}

/** The value as text, filled with blanks to `width` (in front when `right`); never cut. */
export function pad(value: string | number, width: number, right = false): string {
  const s = String(value);
  if (s.length >= width) return s;
  const fill = " ".repeat(width - s.length);
  return right ? fill + s : s + fill;
}

/** n × 100 with `decimals` decimals, ties rounded up, and "%". */
export function pct(n: number, decimals = 1): string {
  // 12 significant digits drop the binary noise of n × 100 (0.6255 × 100 = 62.549999…), so a
  // decimal tie is a tie; shifting through the exponent keeps the rounding in decimal (a tiny or
  // huge value already prints with an exponent of its own, which the shift adds to)
  const [mantissa, exponent = "0"] = String(Number((n * 100).toPrecision(12))).split("e");
  const shifted = Math.round(Number(`${mantissa}e${Number(exponent) + decimals}`));
  const rounded = shifted / 10 ** decimals;
  return (rounded === 0 ? 0 : rounded).toFixed(decimals) + "%";
}

/** Waits `ms`; fails with "Cancelled" at once when the signal is or becomes aborted. */
export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new Error(CANCELLED));
    const onAbort = () => {
      clearTimeout(timer);
      reject(new Error(CANCELLED));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

// --- the gateway's figures -------------------------------------------------------------------

const NUMBER_PREFIX = /^\s*[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/;
const INTEGER_PREFIX = /^\s*[-+]?\d+/;

/** The decimal number at the start of the text; 0 when there is none or it is not finite. */
export function num(text: string | undefined): number {
  const m = NUMBER_PREFIX.exec(text ?? "");
  const v = m ? Number(m[0]) : 0;
  return Number.isFinite(v) ? v : 0;
}

/** The base-10 integer at the start of the text; 0 when there is none. */
export function intNum(text: string | undefined): number {
  const m = INTEGER_PREFIX.exec(text ?? "");
  const v = m ? Number(m[0]) : 0;
  return Number.isFinite(v) ? v : 0;
}

/** The gateway's figures from lower-cased response headers; a second name is read when the first is absent or empty. */
export function parseVarnFigures(h: Record<string, string>): VarnFigures {
  const get = (name: string, fallback?: string) => {
    const v = h[name];
    if (v !== undefined && v !== "") return v;
    return fallback ? h[fallback] : undefined;
  };
  const originalTokens = intNum(get("x-varn-original-tokens", "x-varn-tokens-original"));
  const compressedTokens = intNum(get("x-varn-compressed-tokens", "x-varn-tokens-compressed"));
  const tokensSaved = intNum(get("x-varn-tokens-saved"));
  return {
    originalTokens,
    compressedTokens,
    tokensSaved,
    compressionRatio: num(get("x-varn-compression-ratio")),
    headerInvariantOk: originalTokens === 0 || Math.abs(originalTokens - (compressedTokens + tokensSaved)) <= 1,
    recallCount: intNum(get("x-varn-recall-count", "x-varn-memories-recalled")),
    customerCharge: num(get("x-varn-customer-charge-usd", "x-varn-customer-charge")),
    grossSavings: num(get("x-varn-gross-savings-usd", "x-varn-gross-savings")),
    customerSavings: num(get("x-varn-customer-savings-usd", "x-varn-savings-to-customer")),
    tolmarProfit: num(get("x-varn-tolmar-profit-usd", "x-varn-tolmar-profit")),
    listpriceUsd: num(get("x-varn-cost-basis-listprice-usd", "x-varn-cost-basis-listprice")),
    tier: get("x-varn-tier") ?? "",
    requestId: get("x-varn-request-id", "x-request-id") ?? "",
    orvekLatencyMs: intNum(get("x-varn-orvek-latency-ms")),
    oracleSize: intNum(get("x-varn-orvek-oracle-size")),
    pinnedFacts: intNum(get("x-varn-orvek-pinned-facts")),
    memoryKb: intNum(get("x-varn-orvek-memory-kb")),
    bypassed: (get("x-varn-bypassed") ?? "").toLowerCase() === "true",
  };
}

// --- one turn ----------------------------------------------------------------------------------

/**
 * Races the request against the turn's time limit and the run's cancellation. The request itself
 * cannot be cut off; when the race is lost its late answer is dropped.
 */
function withinTurn<T>(work: Promise<T>, signal?: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    };
    const onAbort = () => {
      done();
      reject(new Error(CANCELLED));
    };
    const timer = setTimeout(() => {
      done();
      reject(new Error(`Timed out after ${TURN_TIMEOUT_MS} ms`));
    }, TURN_TIMEOUT_MS);
    signal?.addEventListener("abort", onAbort, { once: true });
    work.then(
      (v) => {
        done();
        resolve(v);
      },
      (e) => {
        done();
        reject(e);
      },
    );
  });
}

/** A turn sent as `sendTurn` sends it, its failure caught: `error` is null when the user's cancel
 *  cut the turn off (no failed turn), else the failure's message. */
export type TurnOutcome = { turn: TurnResult } | { turn: null; error: string | null };

export async function tryTurn(
  baseURL: string,
  varnKey: string,
  messages: ChatTurn[],
  model: string,
  signal: AbortSignal,
): Promise<TurnOutcome> {
  try {
    return { turn: await sendTurn(baseURL, varnKey, messages, model, {}, signal) };
  } catch (e) {
    return { turn: null, error: signal.aborted ? null : e instanceof Error ? e.message : String(e) };
  }
}

/** Sends the whole conversation for one turn through the gateway and reads its figures. */
export async function sendTurn(
  baseURL: string,
  varnKey: string,
  messages: ChatTurn[],
  model: string,
  extraHeaders: Record<string, string> = {},
  signal?: AbortSignal,
): Promise<TurnResult> {
  if (signal?.aborted) throw new Error(CANCELLED);
  if (!isGatewayUrl(baseURL))
    throw new Error(`Refusing to send gateway credentials to ${hostOf(baseURL)}: not the gateway host`);
  const started = Date.now();
  const res = await withinTurn(chatCompletion(baseURL, varnKey, messages, model, extraHeaders), signal);
  const latencyMs = Date.now() - started;
  if (res.status < 200 || res.status > 299)
    throw new Error(`HTTP ${res.status}: ${(JSON.stringify(res.data) ?? "").slice(0, 200)}`);
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(res.headers ?? {})) headers[name.toLowerCase()] = String(value);
  const content = res.data?.choices?.[0]?.message?.content;
  const varn = parseVarnFigures(headers);
  if (!varn.headerInvariantOk)
    console.warn(
      `[helpers] header invariant failed: original=${varn.originalTokens} ≠ compressed=${varn.compressedTokens} + saved=${varn.tokensSaved}`,
    );
  return { reply: typeof content === "string" ? content : "", headers, latencyMs, status: res.status, varn };
}
