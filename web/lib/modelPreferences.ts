// The user's per-model flags (hidden, favourite, order) and last use, kept on the web API. These
// writes are not queued: a lost one is only a lost preference.
import { errorText } from "./bridge";
import { getAccessToken } from "./authService";
import { httpRequest } from "./http";
import { getWebApiBase } from "@/store/settingsStore";

export interface ModelPreference {
  modelId: string;
  isHidden: boolean;
  isFavorite: boolean;
  sortOrder: number | null;
  lastUsedUtc: string | null;
}

type Rec = Record<string, unknown>;
const first = (r: Rec, a: string, b: string): unknown => (r[a] !== undefined ? r[a] : r[b]);

function preference(el: unknown): ModelPreference | null {
  if (typeof el !== "object" || el === null) return null;
  const r = el as Rec;
  const modelId = first(r, "model_id", "modelId");
  if (typeof modelId !== "string" || modelId === "") return null;
  const sortOrder = first(r, "sort_order", "sortOrder");
  const lastUsed = first(r, "last_used_utc", "lastUsedUtc");
  return {
    modelId,
    isHidden: r.is_hidden === true || r.isHidden === true,
    isFavorite: r.is_favorite === true || r.isFavorite === true,
    sortOrder: typeof sortOrder === "number" ? sortOrder : null,
    lastUsedUtc: typeof lastUsed === "string" ? lastUsed : null,
  };
}

export async function fetchModelPreferences(): Promise<ModelPreference[]> {
  const token = await getAccessToken();
  if (!token) return [];
  let res;
  try {
    res = await httpRequest(getWebApiBase() + "/api/me/model-preferences?app=vhx", {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
    });
  } catch (e) {
    console.warn("[modelPreferences] load network error:", errorText(e));
    return [];
  }
  if (res.status === 404) return [];
  if (res.status !== 200) {
    console.warn("[modelPreferences] load returned " + res.status);
    return [];
  }
  try {
    const body = JSON.parse(res.body) as Rec | null;
    const list = body?.preferences;
    if (!Array.isArray(list)) return [];
    return list.map(preference).filter((p): p is ModelPreference => p !== null);
  } catch {
    return [];
  }
}

export async function saveModelPreferences(preferences: readonly Partial<ModelPreference>[]): Promise<void> {
  const token = await getAccessToken();
  if (!token) return;
  const body = {
    app: "vhx",
    preferences: preferences
      .filter((p) => typeof p.modelId === "string" && p.modelId !== "")
      .map((p) => {
        const out: Rec = { model_id: p.modelId };
        if (typeof p.isHidden === "boolean") out.is_hidden = p.isHidden;
        if (typeof p.isFavorite === "boolean") out.is_favorite = p.isFavorite;
        if (typeof p.sortOrder === "number") out.sort_order = p.sortOrder;
        return out;
      }),
  };
  try {
    const res = await httpRequest(getWebApiBase() + "/api/me/model-preferences", {
      method: "PUT",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(body),
    });
    if (res.status === 404) console.warn("[modelPreferences] PUT 404 — KQ1 endpoint not deployed yet");
    else if (res.status >= 400) console.warn("[modelPreferences] PUT returned " + res.status);
  } catch (e) {
    console.warn("[modelPreferences] PUT failed:", errorText(e));
  }
}

/** Records that the model was just used. */
export async function touchModel(modelId: string): Promise<void> {
  const token = await getAccessToken();
  if (!token) return;
  try {
    const res = await httpRequest(getWebApiBase() + "/api/me/model-preferences/touch", {
      method: "POST",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
      body: JSON.stringify({ app: "vhx", model_id: modelId }),
    });
    if (res.status !== 404 && res.status >= 400) console.warn("[modelPreferences] touch returned " + res.status);
  } catch {
    // a lost touch only leaves the last use older
  }
}
