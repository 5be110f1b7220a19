// The models the user can pick, their preferences, and why a model cannot be chosen.
import { create } from "zustand";
import { errorText } from "@/lib/bridge";
import { refresh as refreshCatalog, type CatalogDocument } from "@/lib/catalogClient";
import { fetchAllowedModels, getCachedAllowedModels } from "@/lib/allowedModels";
import { fetchModelPreferences, saveModelPreferences, type ModelPreference } from "@/lib/modelPreferences";
import { getModelsLastUpdated, loadModels as loadModelRows, saveModels } from "@/lib/persistence";
import { useSettingsStore } from "./settingsStore";

export type { ModelPreference } from "@/lib/modelPreferences";

export type DisabledReason = "deprecated" | "no-provider-key" | "not-allowed-for-customer-type" | "low-balance";

export interface ModelInfo {
  id: string;
  name: string;
  provider: string;
  providerKey: string;
  inputPricePer1k: number;
  outputPricePer1k: number;
  available: boolean;
  categories?: string[];
  tier?: string;
  contextWindow?: number;
  disabledReason?: DisabledReason;
  missingProvider?: string;
  unavailableReason?: string;
  filteredBy?: string;
}

export interface PreferenceChange {
  isHidden?: boolean;
  isFavorite?: boolean;
  sortOrder?: number | null;
}

interface ModelStoreState {
  models: ModelInfo[];
  preferences: ModelPreference[];
  isLoaded: boolean;
  lastFetched: string | null;
  loadModels(): Promise<void>;
  loadPreferences(): Promise<void>;
  loadAllowedModels(): Promise<void>;
  /** After a new catalog version: the allowed models, then the model list. */
  reloadLists(): Promise<void>;
  setPreference(modelId: string, change: PreferenceChange): void;
  getAvailableModels(): ModelInfo[];
  getDisplayableModels(): ModelInfo[];
}

const price = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The store's record of a catalog model; a price the catalog does not state is 0. */
export function modelFromCatalog(doc: CatalogDocument, m: CatalogDocument["models"][number]): ModelInfo {
  const provider = doc.providers.find((p) => p.id === m.provider_id);
  return {
    id: m.id,
    name: typeof m.display_name === "string" && m.display_name !== "" ? m.display_name : m.id,
    provider: provider?.display_name ?? m.provider_id,
    providerKey: m.provider_id,
    inputPricePer1k: price(m.input_price_per_1k_usd),
    outputPricePer1k: price(m.output_price_per_1k_usd),
    available: !m.is_deprecated,
    categories: Array.isArray(m.categories) ? m.categories : [],
    tier: m.tier,
    contextWindow: m.max_context_tokens,
  };
}

function modelFromRow(r: Record<string, unknown>): ModelInfo {
  return {
    id: String(r.id),
    name: String(r.name ?? ""),
    provider: String(r.provider ?? ""),
    providerKey: String(r.provider_key ?? ""),
    inputPricePer1k: Number(r.input_price_per_1k ?? 0),
    outputPricePer1k: Number(r.output_price_per_1k ?? 0),
    available: Number(r.available) === 1,
  };
}

function hasActiveKey(providerKey: string): boolean {
  return useSettingsStore.getState().providerKeys.some((e) => e.provider === providerKey && e.active && e.key !== "");
}

interface ReasonContext {
  lean: ReturnType<typeof getCachedAllowedModels>;
  allowed: ReadonlySet<string> | null;
  ownKey: boolean;
  lowBalance: boolean;
  keyed: ReadonlySet<string>;
}

function reasonContext(): ReasonContext {
  const lean = getCachedAllowedModels();
  const { apiMode, creditBalance, providerKeys } = useSettingsStore.getState();
  return {
    lean,
    allowed: lean ? new Set(lean.allowedModelIds) : null,
    ownKey: apiMode === "own-key",
    lowBalance: creditBalance <= 0,
    keyed: new Set(providerKeys.filter((e) => e.active && e.key !== "").map((e) => e.provider)),
  };
}

function disabledFields(m: ModelInfo, ctx: ReasonContext): Partial<ModelInfo> {
  const lean = ctx.lean;
  const meta = lean?.meta[m.id];
  if (lean && meta) {
    if (!meta.availableForUser) {
      if (meta.isDeprecated || meta.unavailableReason === "deprecated") return { disabledReason: "deprecated" };
      if (meta.unavailableReason === "no_provider_key" || meta.unavailableReason === "no_provider_master_key")
        return {
          disabledReason: "no-provider-key",
          missingProvider: m.provider,
          unavailableReason: meta.unavailableReason,
        };
      return {
        disabledReason: "not-allowed-for-customer-type",
        filteredBy: lean.filteredBy,
        unavailableReason: meta.unavailableReason ?? "not_allowed_for_customer_type",
      };
    }
  } else if (lean && !ctx.allowed?.has(m.id)) {
    return { disabledReason: "not-allowed-for-customer-type", filteredBy: lean.filteredBy };
  }
  if (!m.available) return { disabledReason: "deprecated" };
  if (ctx.ownKey) {
    if (!ctx.keyed.has(m.providerKey)) return { disabledReason: "no-provider-key", missingProvider: m.provider };
  } else if (ctx.lowBalance) return { disabledReason: "low-balance" };
  return {};
}

// The names' order by locale comparison, worked out once per model list (the list is replaced,
// never changed in place, so its identity says when to work it out again).
const collator = new Intl.Collator();
const nameRanks = new WeakMap<readonly ModelInfo[], Map<string, number>>();

function nameRank(models: readonly ModelInfo[]): Map<string, number> {
  let ranks = nameRanks.get(models);
  if (!ranks) {
    const names = [...new Set(models.map((m) => m.name))].sort(collator.compare);
    ranks = new Map(names.map((n, i) => [n, i]));
    nameRanks.set(models, ranks);
  }
  return ranks;
}

export const useModelStore = create<ModelStoreState>()((set, get) => ({
  models: [],
  preferences: [],
  isLoaded: false,
  lastFetched: null,

  async loadModels() {
    try {
      const rows = await loadModelRows();
      if (rows.length > 0) {
        const lastFetched = await getModelsLastUpdated();
        set({ models: rows.map(modelFromRow), isLoaded: true, lastFetched });
      }
    } catch {
      // no cached table: the catalog below fills the list
    }
    try {
      const doc = await refreshCatalog();
      if (doc && doc.models.length > 0) {
        const models = doc.models.map((m) => modelFromCatalog(doc, m));
        set({ models, isLoaded: true, lastFetched: new Date().toISOString() });
        await saveModels(models).catch(() => undefined);
      }
    } catch (e) {
      console.warn("[modelStore] catalog fetch failed, using cache:", errorText(e));
    }
    if (!get().isLoaded) set({ models: [], isLoaded: true });
  },

  async loadPreferences() {
    try {
      set({ preferences: await fetchModelPreferences() });
    } catch (e) {
      console.warn("[modelStore] preferences load failed:", errorText(e));
    }
  },

  async reloadLists() {
    await get().loadAllowedModels();
    await get().loadModels();
  },

  async loadAllowedModels() {
    try {
      await fetchAllowedModels("vhx");
      set({ lastFetched: new Date().toISOString() });
    } catch (e) {
      console.warn("[modelStore] allowed-models load failed:", errorText(e));
    }
  },

  setPreference(modelId, change) {
    const prefs = get().preferences;
    const existing = prefs.find((p) => p.modelId === modelId);
    let entry: ModelPreference;
    if (existing) {
      entry = {
        ...existing,
        ...(change.isHidden !== undefined && { isHidden: change.isHidden }),
        ...(change.isFavorite !== undefined && { isFavorite: change.isFavorite }),
        ...(change.sortOrder !== undefined && { sortOrder: change.sortOrder }),
      };
      set({ preferences: prefs.map((p) => (p === existing ? entry : p)) });
    } else {
      entry = {
        modelId,
        isHidden: change.isHidden ?? false,
        isFavorite: change.isFavorite ?? false,
        sortOrder: change.sortOrder ?? null,
        lastUsedUtc: null,
      };
      set({ preferences: [...prefs, entry] });
    }
    void saveModelPreferences([entry]);
  },

  getAvailableModels() {
    const available = get().models.filter((m) => m.available);
    if (useSettingsStore.getState().apiMode !== "own-key") return available;
    return available.filter((m) => hasActiveKey(m.providerKey));
  },

  getDisplayableModels() {
    const prefs = new Map(get().preferences.map((p) => [p.modelId, p]));
    const ctx = reasonContext();
    const ranks = nameRank(get().models);
    const rows = [];
    for (const m of get().models) {
      const p = prefs.get(m.id);
      if (p?.isHidden) continue;
      const model = { ...m, ...disabledFields(m, ctx) };
      const used = p?.lastUsedUtc ? Date.parse(p.lastUsedUtc) : NaN;
      rows.push({
        model,
        disabled: model.disabledReason ? 1 : 0,
        favourite: p?.isFavorite ? 0 : 1,
        order: p?.sortOrder ?? null,
        used: Number.isFinite(used) ? used : -Infinity,
        name: ranks.get(m.name) as number,
      });
    }
    rows.sort((a, b) => {
      if (a.disabled !== b.disabled) return a.disabled - b.disabled;
      if (a.favourite !== b.favourite) return a.favourite - b.favourite;
      if (a.order !== null && b.order !== null && a.order !== b.order) return a.order - b.order;
      if ((a.order === null) !== (b.order === null)) return a.order === null ? 1 : -1;
      if (a.used !== b.used) return b.used > a.used ? 1 : -1;
      return a.name - b.name;
    });
    return rows.map((r) => r.model);
  },
}));
