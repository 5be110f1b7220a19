// One HTTP request through the native side's `http_request`, which holds the host allowlist.
import { commands, errorText, hasBridge, type HttpResult } from "./bridge";

export interface HttpRequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
}

/**
 * Sends one request through the native command and answers its result. Inside the program a
 * failure of the command (a refused host, a failed send) is thrown with the native side's text:
 * the web view's own fetch is used only on a page without the native side (development in a
 * browser), since it would reach hosts the allowlist refuses.
 */
export async function httpRequest(url: string, options: HttpRequestOptions = {}): Promise<HttpResult> {
  const method = options.method ?? "GET";
  const headers = options.headers ?? {};
  const body = options.body ? options.body : null;
  if (hasBridge()) {
    try {
      return await commands.httpRequest({ url, method, headers, body });
    } catch (e) {
      throw new Error(errorText(e));
    }
  }
  const res = await fetch(url, { method, headers, body: body ?? undefined });
  const text = await res.text();
  const out: Record<string, string> = {};
  res.headers.forEach((value, name) => {
    out[name.toLowerCase()] = value;
  });
  return { status: res.status, body: text, headers: out };
}

/** Races a promise against a timer that fails with `message`; the timer is cleared either way. */
export function withTimeLimit<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}
