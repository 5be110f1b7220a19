// The model picker's shown model and its sections, from the model store's displayable models.
import type { ModelInfo, ModelPreference } from "@/store/modelStore";

export const RECENT_SPAN_MS = 604_800_000;
export const RECENT_LIMIT = 5;

export type Shown = { kind: "model"; model: ModelInfo } | { kind: "loading" } | { kind: "none" };

/** What the button shows; `selectedModelId` itself is never changed here. */
export function shownModel(displayable: readonly ModelInfo[], selectedModelId: string, storeHasModels: boolean): Shown {
  const selected = displayable.find((m) => m.id === selectedModelId && !m.disabledReason);
  if (selected) return { kind: "model", model: selected };
  const firstEnabled = displayable.find((m) => !m.disabledReason);
  if (firstEnabled) return { kind: "model", model: firstEnabled };
  return storeHasModels ? { kind: "none" } : { kind: "loading" };
}

export interface Sections {
  favourites: ModelInfo[];
  recent: ModelInfo[];
  all: ModelInfo[];
}

export function pickerSections(
  displayable: readonly ModelInfo[],
  preferences: readonly ModelPreference[],
  now = Date.now(),
): Sections {
  const prefs = new Map(preferences.map((p) => [p.modelId, p]));
  const favourites: ModelInfo[] = [];
  const recent: ModelInfo[] = [];
  const all: ModelInfo[] = [];
  for (const m of displayable) {
    const p = prefs.get(m.id);
    if (p?.isFavorite) {
      favourites.push(m);
      continue;
    }
    const used = p?.lastUsedUtc ? Date.parse(p.lastUsedUtc) : NaN;
    if (recent.length < RECENT_LIMIT && Number.isFinite(used) && now - used < RECENT_SPAN_MS) recent.push(m);
    else all.push(m);
  }
  return { favourites, recent, all };
}

export type Block = "low-balance" | "no-provider-key" | null;

/** The warning block over a list in which no model can be chosen, when every reason is the same. */
export function warningBlock(displayable: readonly ModelInfo[]): Block {
  if (displayable.length === 0 || displayable.some((m) => !m.disabledReason)) return null;
  if (displayable.every((m) => m.disabledReason === "low-balance")) return "low-balance";
  if (displayable.every((m) => m.disabledReason === "no-provider-key")) return "no-provider-key";
  return null;
}
