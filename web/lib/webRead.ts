// One authorised GET of the web API for the read services: the answer, or null without a token.
import { getAccessToken } from "./authService";
import type { HttpResult } from "./bridge";
import { httpRequest } from "./http";
import { getWebApiBase } from "@/store/settingsStore";

export async function authorisedGet(path: string): Promise<HttpResult | null> {
  const token = await getAccessToken();
  if (!token) return null;
  return httpRequest(getWebApiBase() + path, {
    headers: { Authorization: "Bearer " + token, Accept: "application/json" },
  });
}

/** A JSON body, or undefined when it does not parse. */
export function parseJson(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    return undefined;
  }
}

export type Rec = Record<string, unknown>;

export const isRecord = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);

export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The first of the names whose value is present (not undefined or null). */
export function firstOf(r: Rec, ...names: string[]): unknown {
  for (const n of names) if (r[n] !== undefined && r[n] !== null) return r[n];
  return undefined;
}

/** The first of the names whose value is a finite number, else `fallback`. */
export function numberOf(r: Rec, names: readonly string[], fallback = 0): number {
  for (const n of names) if (finite(r[n])) return r[n] as number;
  return fallback;
}
