// The lean list of model ids the signed-in account may use, with per-model availability, cached
// five minutes per window. A null answer means "no filter".
import { errorText } from "./bridge";
import { getAccessToken } from "./authService";
import { httpRequest } from "./http";
import { getWebApiBase } from "@/store/settingsStore";

export interface AllowedModelMeta {
  id: string;
  availableForUser: boolean;
  unavailableReason: string | null;
  isDeprecated: boolean;
}

export interface AllowedModelsResult {
  allowedModelIds: string[];
  filteredBy: string;
  meta: Record<string, AllowedModelMeta>;
}

const LIFETIME_MS = 300_000;

let cache: { result: AllowedModelsResult; fetchedAtMs: number } | null = null;
// Counts the invalidations: a read that began before one answers its caller but is not cached.
let generation = 0;
let shapeLogged = false;

const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v !== "";

/** Reads the endpoint's body in any of its shapes; null when it names no ids at all. */
export function parseAllowedModels(body: unknown): AllowedModelsResult | null {
  const b = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  const filteredBy = nonEmptyText(b.filteredBy) ? b.filteredBy : nonEmptyText(b.filtered_by) ? b.filtered_by : "";
  if (Array.isArray(b.allowedModelIds)) {
    return {
      allowedModelIds: b.allowedModelIds.filter((x): x is string => typeof x === "string"),
      filteredBy,
      meta: {},
    };
  }
  if (Array.isArray(b.models)) {
    const ids: string[] = [];
    const meta: Record<string, AllowedModelMeta> = {};
    let kept = 0;
    for (const el of b.models) {
      if (typeof el === "string") {
        ids.push(el);
        meta[el] = { id: el, availableForUser: true, unavailableReason: null, isDeprecated: false };
        kept++;
      } else if (typeof el === "object" && el !== null && typeof (el as Record<string, unknown>).id === "string") {
        const r = el as Record<string, unknown>;
        const id = r.id as string;
        const avail = typeof r.available_for_user === "boolean" ? r.available_for_user : r.availableForUser;
        const reason = nonEmptyText(r.unavailable_reason) ? r.unavailable_reason : r.unavailableReason;
        ids.push(id);
        meta[id] = {
          id,
          availableForUser: typeof avail === "boolean" ? avail : true,
          unavailableReason: nonEmptyText(reason) ? reason : null,
          isDeprecated: (r.is_deprecated ?? r.isDeprecated) === true,
        };
        kept++;
      }
    }
    if (kept !== b.models.length)
      console.warn("[allowedModels] mixed element shapes; parsed " + kept + "/" + b.models.length);
    const allowedModelIds = ids.filter((id) => meta[id]?.availableForUser !== false);
    return { allowedModelIds, filteredBy, meta };
  }
  console.warn(
    "[allowedModels] no recognisable id field in response (expected allowedModelIds or models); treating as no filter",
  );
  return null;
}

/** The account's allowed models for an app, or null (no filter). */
export async function fetchAllowedModels(app = "vhx"): Promise<AllowedModelsResult | null> {
  if (cache && Date.now() - cache.fetchedAtMs < LIFETIME_MS) return cache.result;
  const startedIn = generation;
  const token = await getAccessToken();
  if (!token) return null;
  let res;
  try {
    res = await httpRequest(getWebApiBase() + "/api/me/allowed-models?app=" + encodeURIComponent(app), {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
    });
  } catch (e) {
    console.warn("[allowedModels] fetch error:", errorText(e));
    return null;
  }
  if (res.status === 404) return null;
  if (res.status !== 200) {
    console.warn("[allowedModels] /api/me/allowed-models returned " + res.status);
    return null;
  }
  let body: unknown;
  try {
    body = JSON.parse(res.body);
  } catch (e) {
    console.warn("[allowedModels] parse error, treating as no filter:", errorText(e));
    return null;
  }
  if (!shapeLogged) {
    shapeLogged = true;
    console.debug("[allowedModels] KQ1 raw shape:", typeof body === "object" && body !== null ? Object.keys(body) : []);
  }
  const result = parseAllowedModels(body);
  if (!result) return null;
  if (startedIn === generation) cache = { result, fetchedAtMs: Date.now() };
  return result;
}

/** The last result whatever its age, or null. */
export function getCachedAllowedModels(): AllowedModelsResult | null {
  return cache?.result ?? null;
}

export function invalidateAllowedModels(): void {
  cache = null;
  generation++;
}
