// The web API's model catalog: providers, models, default models and categories, fetched from the
// bootstrap document, kept 15 minutes per window and revalidated with its ETag.
import { errorText } from "./bridge";
import { DEFAULT_AUTH_URL } from "./endpoints";
import { httpRequest } from "./http";
import { useSettingsStore } from "@/store/settingsStore";

export interface CatalogProvider {
  id: string;
  display_name: string;
  api_base_url: string;
  api_key_regex?: string | null;
  api_key_prefix?: string | null;
}

export interface CatalogModel {
  id: string;
  display_name: string;
  provider_id: string;
  input_price_per_1k_usd: number;
  output_price_per_1k_usd: number;
  is_deprecated?: boolean;
  categories?: string[];
  tier?: string;
  max_context_tokens?: number;
  max_output_tokens?: number;
}

export interface CatalogCategory {
  code: string;
  display_name_en: string;
  display_name_nb: string;
}

export interface CatalogDocument {
  providers: CatalogProvider[];
  models: CatalogModel[];
  defaults: Record<string, string>;
  categories?: CatalogCategory[];
}

interface CatalogCache {
  data: CatalogDocument;
  etag: string | null;
  fetchedAtMs: number;
}

const LIFETIME_MS = 900_000;
const APP = "vhx";

let cache: CatalogCache | null = null;

/** The catalog's base: the auth URL with its trailing "/auth" replaced by "/catalog/v1". */
export function getCatalogBase(): string {
  const authUrl = useSettingsStore.getState().authUrl || DEFAULT_AUTH_URL;
  return /\/auth\/?$/.test(authUrl) ? authUrl.replace(/\/auth\/?$/, "/catalog/v1") : authUrl;
}

function isCatalog(v: unknown): v is CatalogDocument {
  if (typeof v !== "object" || v === null) return false;
  const d = v as Record<string, unknown>;
  return Array.isArray(d.providers) && Array.isArray(d.models) && d.defaults !== undefined && d.defaults !== null;
}

async function fetchCatalog(old: CatalogCache | null): Promise<CatalogCache | null> {
  const headers: Record<string, string> = { Accept: "application/json" };
  if (old?.etag) headers["If-None-Match"] = old.etag;
  let res;
  try {
    res = await httpRequest(getCatalogBase() + "/bootstrap?app=" + APP, { headers });
  } catch (e) {
    console.warn("[catalog] bootstrap network error:", errorText(e));
    return old;
  }
  if (res.status === 304 && old) return { ...old, fetchedAtMs: Date.now() };
  if (res.status !== 200) {
    console.warn("[catalog] bootstrap returned " + res.status + ", keeping cache");
    return old;
  }
  let doc: unknown;
  try {
    doc = JSON.parse(res.body);
    if (!isCatalog(doc)) throw new Error("bootstrap response missing required fields");
  } catch (e) {
    console.warn("[catalog] bootstrap parse error, keeping cache:", errorText(e));
    return old;
  }
  if (doc.models.length === 0 && old) {
    console.warn("[catalog] bootstrap returned empty models array, keeping cache");
    return { ...old, fetchedAtMs: Date.now() };
  }
  const etag = res.headers.etag ?? res.headers.ETag ?? res.headers.Etag ?? null;
  return { data: doc, etag, fetchedAtMs: Date.now() };
}

/** The catalog document (cached 15 minutes), or null when none has ever been read. */
export async function getCatalog(): Promise<CatalogDocument | null> {
  if (cache && Date.now() - cache.fetchedAtMs < LIFETIME_MS) return cache.data;
  const next = await fetchCatalog(cache);
  if (next) cache = next;
  return next?.data ?? null;
}

/** Drops the cache (with its ETag) and fetches again. */
export function refresh(): Promise<CatalogDocument | null> {
  cache = null;
  return getCatalog();
}

export async function getCatalogProviders(): Promise<CatalogProvider[]> {
  return (await getCatalog())?.providers ?? [];
}

export async function getCatalogModels(): Promise<CatalogModel[]> {
  return (await getCatalog())?.models ?? [];
}

export async function getCatalogDefaults(): Promise<Record<string, string>> {
  return (await getCatalog())?.defaults ?? {};
}

export async function getCatalogCategories(): Promise<CatalogCategory[]> {
  const c = (await getCatalog())?.categories;
  return Array.isArray(c) ? c : [];
}

export async function getModel(id: string): Promise<CatalogModel | null> {
  return (await getCatalogModels()).find((m) => m.id === id) ?? null;
}

export async function getDefaultModelForProvider(providerId: string): Promise<string | null> {
  const v = (await getCatalogDefaults())[providerId];
  return typeof v === "string" && v !== "" ? v : null;
}

export async function getCatalogProviderBaseUrl(providerId: string): Promise<string | null> {
  const p = (await getCatalogProviders()).find((x) => x.id === providerId);
  return typeof p?.api_base_url === "string" && p.api_base_url !== "" ? p.api_base_url : null;
}

/**
 * The provider a key belongs to: the first provider whose pattern matches the key (patterns that
 * do not compile are skipped), else the first whose prefix begins it, else null.
 */
export async function detectProviderFromCatalog(apiKey: string): Promise<string | null> {
  if (!apiKey) return null;
  const providers = await getCatalogProviders();
  for (const p of providers) {
    if (typeof p.api_key_regex !== "string" || p.api_key_regex === "") continue;
    let re: RegExp;
    try {
      re = new RegExp(p.api_key_regex);
    } catch {
      continue;
    }
    if (re.test(apiKey)) return p.id;
  }
  for (const p of providers) {
    if (typeof p.api_key_prefix === "string" && p.api_key_prefix !== "" && apiKey.startsWith(p.api_key_prefix))
      return p.id;
  }
  return null;
}
