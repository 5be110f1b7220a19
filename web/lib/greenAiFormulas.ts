// The green-AI conversion constants from the web API, cached 30 minutes with an ETag, with
// built-in defaults that are never cached.
import { errorText } from "./bridge";
import { httpRequest } from "./http";
import { isRecord, parseJson } from "./webRead";
import { getWebApiBase } from "@/store/settingsStore";

export interface GreenAiFormulas {
  compressionRatioDefault: number;
  tokensPerKwh: number;
  tokensPerLiterWater: number;
  tokensPerKgCo2: number;
  tokensPerTreePerYear: number;
  tokensPerServerUnit: number;
  serversPerFigure: number;
  tokensPerGpuHour: number;
  datacenterM2PerKwh: number;
}

export const DEFAULT_FORMULAS: Readonly<GreenAiFormulas> = Object.freeze({
  compressionRatioDefault: 0.91,
  tokensPerKwh: 1_000_000,
  tokensPerLiterWater: 217_000,
  tokensPerKgCo2: 1_388_889,
  tokensPerTreePerYear: 30_555_555,
  tokensPerServerUnit: 5_000_000_000,
  serversPerFigure: 16,
  tokensPerGpuHour: 714_286,
  datacenterM2PerKwh: 0.00000625,
});

const SERVER_KEYS: Record<keyof GreenAiFormulas, string> = {
  compressionRatioDefault: "compression-ratio-default",
  tokensPerKwh: "tokens-per-kwh",
  tokensPerLiterWater: "tokens-per-liter-water",
  tokensPerKgCo2: "tokens-per-kg-co2",
  tokensPerTreePerYear: "tokens-per-tree-per-year",
  tokensPerServerUnit: "tokens-per-server-unit",
  serversPerFigure: "servers-per-figure",
  tokensPerGpuHour: "tokens-per-gpu-hour",
  datacenterM2PerKwh: "datacenter-m2-per-kwh",
};

const LIFETIME_MS = 1_800_000;
let cache: { formulas: GreenAiFormulas; etag: string | null; fetchedAtMs: number } | null = null;

const fallback = (): GreenAiFormulas => cache?.formulas ?? { ...DEFAULT_FORMULAS };

function readFormulas(body: unknown): GreenAiFormulas | null {
  if (!isRecord(body)) return null;
  const src = body.formulas !== undefined ? body.formulas : body;
  if (!isRecord(src)) return null;
  const out = { ...DEFAULT_FORMULAS };
  for (const [field, key] of Object.entries(SERVER_KEYS) as [keyof GreenAiFormulas, string][]) {
    const v = src[key];
    if (typeof v === "number" && Number.isFinite(v) && v > 0) out[field] = v;
  }
  return out;
}

export async function getFormulas(): Promise<GreenAiFormulas> {
  if (cache && Date.now() - cache.fetchedAtMs < LIFETIME_MS) return cache.formulas;
  const headers: Record<string, string> = { Accept: "application/json" };
  if (cache?.etag) headers["If-None-Match"] = cache.etag;
  let res;
  try {
    res = await httpRequest(getWebApiBase() + "/api/green-ai/formulas", { headers });
  } catch (e) {
    console.warn("[greenAi] fetch error, using cached/fallback:", errorText(e));
    return fallback();
  }
  if (res.status === 304 && cache) {
    cache = { ...cache, fetchedAtMs: Date.now() };
    return cache.formulas;
  }
  if (res.status !== 200) return fallback();
  const formulas = readFormulas(parseJson(res.body));
  if (!formulas) return fallback();
  cache = { formulas, etag: res.headers.etag ?? res.headers.ETag ?? null, fetchedAtMs: Date.now() };
  return formulas;
}
