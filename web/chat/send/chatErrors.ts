// The texts the chat shows for a refused or failed request, and the wait a rate limit asks for.
import type { TranslationKey } from "@/shell/i18n/dictionary";

export interface ClassifyOptions {
  /** whether the request went through the gateway */
  isProxyMode: boolean;
  t: (key: TranslationKey) => string;
}

/** The text shown for an error text of a chat request. */
export function classifyChatError(error: string, { isProxyMode, t }: ClassifyOptions): string {
  const e = error.toLowerCase();
  if (isProxyMode && e.includes("auth_error") && (e.includes("no provider api key") || e.includes("switch to credits")))
    return t("chat.routingTransientError");
  if (
    e.includes("forbidden_for_customer_type") ||
    e.includes("not allowed for credit customers") ||
    e.includes("not allowed for api customers")
  )
    return t("chat.modelNotAllowed");
  if (e.includes("not_found_error") && (e.includes("model:") || e.includes('"model"'))) return t("chat.modelNotFound");
  if (e.includes("api key") || e.includes("authorization")) return t("chat.noApiKey");
  return t("chat.apiError") + ": " + error;
}

const DEFAULT_WAIT = 60;
const LONGEST_WAIT = 3600;

/** A text whose leading integer is above 0, capped; else undefined. */
function leadingSeconds(v: unknown): number | undefined {
  if (typeof v !== "string") return undefined;
  const n = parseInt(v.trim(), 10);
  return Number.isFinite(n) && n > 0 ? Math.min(n, LONGEST_WAIT) : undefined;
}

function firstPresent(map: Record<string, unknown>, names: readonly string[]): unknown {
  for (const n of names) if (map[n] !== undefined && map[n] !== null) return map[n];
  return undefined;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * The whole seconds to wait after a rate limit, 1 to 3,600 (60 when the source says nothing):
 * from a header map, or from the text of a stream's error payload ({status, body, headers?}).
 */
export function parseRetryAfter(source: Record<string, string | undefined> | string | null | undefined): number {
  if (source === null || source === undefined || source === "") return DEFAULT_WAIT;
  if (typeof source !== "string") {
    if (!isRecord(source)) return DEFAULT_WAIT;
    return leadingSeconds(firstPresent(source, ["retry-after", "Retry-After", "RETRY-AFTER"])) ?? DEFAULT_WAIT;
  }
  let payload: unknown;
  try {
    payload = JSON.parse(source);
  } catch {
    return DEFAULT_WAIT;
  }
  if (!isRecord(payload)) return DEFAULT_WAIT;
  if (isRecord(payload.headers)) {
    const s = leadingSeconds(firstPresent(payload.headers, ["retry-after", "Retry-After"]));
    if (s !== undefined) return s;
  }
  if (typeof payload.body === "string") {
    try {
      const body: unknown = JSON.parse(payload.body);
      if (isRecord(body)) {
        const v = firstPresent(body, ["retry_after", "retryAfter"]);
        if (typeof v === "number" && Number.isFinite(v) && v > 0) return Math.min(Math.ceil(v), LONGEST_WAIT);
      }
    } catch {
      // a body that is no JSON names no wait
    }
  }
  return DEFAULT_WAIT;
}
