// The allowed-models endpoint read as rich model records for the settings screens, cached 30 s,
// and grouped by provider.
import { errorText } from "./bridge";
import { getAccessToken } from "./authService";
import { httpRequest } from "./http";
import { getWebApiBase } from "@/store/settingsStore";

export type ProviderType = "llm" | "proxy" | "aggregator";

export interface AllowedModelRich {
  id: string;
  provider_id: string;
  provider_name: string;
  provider_type?: ProviderType;
  display_name: string;
  description: string;
  input_price_per_1k_usd: number;
  output_price_per_1k_usd: number;
  max_context_tokens: number;
  max_output_tokens: number;
  tier: string;
  supports_streaming: boolean;
  supports_vision: boolean;
  supports_tool_use: boolean;
  sort_order: number;
}

export interface AllowedModelsRich {
  models: AllowedModelRich[];
  filtered_by: string;
  customer_type: "api" | "credit";
  use_proxy: boolean;
  app: string;
  count: number;
  fetched_at: string;
}

export interface ProviderGroup {
  provider_id: string;
  provider_name: string;
  type?: ProviderType;
  models: AllowedModelRich[];
}

const LIFETIME_MS = 30_000;
let cache: { data: AllowedModelsRich; fetchedAtMs: number } | null = null;
// Counts the invalidations: a read that began before one answers its caller but is not cached.
let generation = 0;

type Rec = Record<string, unknown>;
const pick = (r: Rec, snake: string, camel: string): unknown => (r[snake] !== undefined ? r[snake] : r[camel]);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const bool = (v: unknown): boolean => v === true;

function richModel(r: Rec): AllowedModelRich | null {
  const id = text(r.id);
  const providerId = text(pick(r, "provider_id", "providerId"));
  if (!id || !providerId) return null;
  const type = pick(r, "provider_type", "providerType");
  const m: AllowedModelRich = {
    id,
    provider_id: providerId,
    provider_name: text(pick(r, "provider_name", "providerName")),
    display_name: text(pick(r, "display_name", "displayName")) || id,
    description: text(r.description),
    input_price_per_1k_usd: num(pick(r, "input_price_per_1k_usd", "inputPricePer1kUsd")),
    output_price_per_1k_usd: num(pick(r, "output_price_per_1k_usd", "outputPricePer1kUsd")),
    max_context_tokens: num(pick(r, "max_context_tokens", "maxContextTokens")),
    max_output_tokens: num(pick(r, "max_output_tokens", "maxOutputTokens")),
    tier: text(r.tier),
    supports_streaming: bool(pick(r, "supports_streaming", "supportsStreaming")),
    supports_vision: bool(pick(r, "supports_vision", "supportsVision")),
    supports_tool_use: bool(pick(r, "supports_tool_use", "supportsToolUse")),
    sort_order: num(pick(r, "sort_order", "sortOrder")),
  };
  if (type === "llm" || type === "proxy" || type === "aggregator") m.provider_type = type;
  return m;
}

/** The allowed models as rich records, or null; `force` skips the cache. */
export async function fetchAllowedModelsRich(force = false): Promise<AllowedModelsRich | null> {
  if (!force && cache && Date.now() - cache.fetchedAtMs < LIFETIME_MS) return cache.data;
  const startedIn = generation;
  try {
    const token = await getAccessToken();
    if (!token) return null;
    const res = await httpRequest(getWebApiBase() + "/api/me/allowed-models?app=vhx", {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
    });
    if (res.status !== 200) return null;
    const body = JSON.parse(res.body) as Rec;
    const list = Array.isArray(body?.models) ? body.models : [];
    const models = list
      .filter((x): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x))
      .map(richModel)
      .filter((m): m is AllowedModelRich => m !== null);
    const useProxy = pick(body, "use_proxy", "useProxy");
    const data: AllowedModelsRich = {
      models,
      filtered_by: text(pick(body, "filtered_by", "filteredBy")),
      customer_type: body.customer_type === "api" ? "api" : "credit",
      use_proxy: typeof useProxy === "boolean" ? useProxy : true,
      app: text(body.app) || "vhx",
      count: models.length,
      fetched_at: text(body.fetched_at) || new Date().toISOString(),
    };
    if (startedIn === generation) cache = { data, fetchedAtMs: Date.now() };
    return data;
  } catch (e) {
    console.warn("[providersApi] fetchAllowedModelsRich failed:", errorText(e));
    return null;
  }
}

export function invalidateAllowedModelsRich(): void {
  cache = null;
  generation++;
}

/** One group per provider, each sorted by its order then name; groups by provider name. */
export function groupByProvider(models: readonly AllowedModelRich[]): ProviderGroup[] {
  const groups = new Map<string, ProviderGroup>();
  for (const m of models) {
    let g = groups.get(m.provider_id);
    if (!g) {
      g = { provider_id: m.provider_id, provider_name: m.provider_name || m.provider_id, models: [] };
      groups.set(m.provider_id, g);
    }
    if (g.type === undefined && m.provider_type !== undefined) g.type = m.provider_type;
    g.models.push(m);
  }
  const out = [...groups.values()];
  for (const g of out)
    g.models.sort((a, b) => a.sort_order - b.sort_order || a.display_name.localeCompare(b.display_name));
  return out.sort((a, b) => a.provider_name.localeCompare(b.provider_name));
}
