// Brand colours from the web API, written as CSS custom properties on the document root over the
// theme's defaults; cached 15 minutes with an ETag and refetched on focus when stale.
import { errorText } from "./bridge";
import { httpRequest } from "./http";
import { isRecord, parseJson } from "./webRead";
import { getWebApiBase } from "@/store/settingsStore";

interface TokenCache {
  tokens: Record<string, unknown>;
  etag: string | null;
  fetchedAtMs: number;
}

const FRESH_MS = 900_000;
const FOCUS_THROTTLE_MS = 300_000;
const TOKEN_NAME = /^varn(-[a-z0-9]+){1,3}$/;

let cache: TokenCache | null = null;
let lastFocusCheck = -Infinity;

async function fetchTokens(): Promise<TokenCache | null> {
  const headers: Record<string, string> = { Accept: "application/json" };
  if (cache?.etag) headers["If-None-Match"] = cache.etag;
  let res;
  try {
    res = await httpRequest(getWebApiBase() + "/api/design-tokens?app=vhx", { headers });
  } catch (e) {
    console.warn("[designTokens] fetch error:", errorText(e));
    return cache;
  }
  if (res.status === 304 && cache) return { ...cache, fetchedAtMs: Date.now() };
  if (res.status === 404) return cache;
  if (res.status !== 200) {
    console.warn("[designTokens] /api/design-tokens returned " + res.status);
    return cache;
  }
  const body = parseJson(res.body);
  const tokens = isRecord(body) && isRecord(body.tokens) ? body.tokens : body;
  if (body === undefined || !isRecord(tokens)) {
    console.warn("[designTokens] parse error:", body === undefined ? "body is not JSON" : "no token record");
    return cache;
  }
  return { tokens, etag: res.headers.etag ?? res.headers.ETag ?? null, fetchedAtMs: Date.now() };
}

/** Writes the token set on the document root; answers the names applied. */
export function applyDesignTokens(tokens: Record<string, unknown>): string[] {
  const applied: string[] = [];
  const root = document.documentElement;
  for (const [name, value] of Object.entries(tokens)) {
    if (!TOKEN_NAME.test(name) || typeof value !== "string" || value === "") continue;
    root.style.setProperty("--color-" + name, value);
    applied.push(name);
  }
  return applied;
}

export async function bootstrapDesignTokens(): Promise<void> {
  const next = await fetchTokens();
  if (!next) return;
  cache = next;
  applyDesignTokens(next.tokens);
}

/** Refetches the tokens on focus when they are stale (checked at most every 5 minutes). */
export function installDesignTokensFocusSync(): () => void {
  const onFocus = () => {
    const now = Date.now();
    if (now - lastFocusCheck < FOCUS_THROTTLE_MS) return;
    lastFocusCheck = now;
    if (!cache || now - cache.fetchedAtMs >= FRESH_MS) void bootstrapDesignTokens();
  };
  window.addEventListener("focus", onFocus);
  return () => window.removeEventListener("focus", onFocus);
}
