// The models tab: favourites and hidden models for the chat's model picker, with search, a
// category filter and the option to leave already-hidden models out of the list.
import { useEffect, useMemo, useState } from "react";
import { Eye, EyeOff, Search, Star, X } from "lucide-react";
import { getCachedAllowedModels } from "@/lib/allowedModels";
import { getCatalogCategories, type CatalogCategory } from "@/lib/catalogClient";
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { useModelStore, type ModelInfo, type ModelPreference } from "@/store/modelStore";
import { useSettingsStore, type ApiMode, type ProviderKeyEntry } from "@/store/settingsStore";
import { muted } from "../ui";
import { useRowWindow } from "../ui/rowWindow";

// a row's height before it has been drawn and measured
const ROW_PX = 61;

export interface ModelFilter {
  allowedIds: readonly string[] | null;
  apiMode: ApiMode;
  providerKeys: readonly Pick<ProviderKeyEntry, "provider" | "active">[];
  category: string | null;
  search: string;
  hideHidden: boolean;
}

/** The models the list shows, in the store's order: each step narrows the one before. */
export function visibleModels(
  models: readonly ModelInfo[],
  preferences: readonly ModelPreference[],
  f: ModelFilter,
): ModelInfo[] {
  let out = models.filter((m) => m.available);
  if (f.allowedIds && f.allowedIds.length > 0) {
    const allowed = new Set(f.allowedIds);
    out = out.filter((m) => allowed.has(m.id));
  }
  if (f.apiMode === "own-key") {
    const active = new Set(f.providerKeys.filter((k) => k.active).map((k) => k.provider));
    out = out.filter((m) => active.has(m.providerKey));
  }
  if (f.category !== null) {
    const code = f.category;
    out = out.filter((m) => (m.categories ?? []).includes(code));
  }
  if (f.search.trim() !== "") {
    const q = f.search.toLowerCase();
    out = out.filter(
      (m) => m.name.toLowerCase().includes(q) || m.provider.toLowerCase().includes(q) || m.id.toLowerCase().includes(q),
    );
  }
  if (f.hideHidden) {
    const hidden = new Set(preferences.filter((p) => p.isHidden).map((p) => p.modelId));
    out = out.filter((m) => !hidden.has(m.id));
  }
  return out;
}

export function CategoryChip(props: { label: string; active: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      aria-pressed={props.active}
      onClick={props.onClick}
      className={
        "rounded-full border px-3 py-1 text-xs " +
        (props.active
          ? "border-varn-accent bg-varn-accent/10 text-varn-accent"
          : "border-varn-light-border dark:border-varn-dark-border")
      }
    >
      {props.label}
    </button>
  );
}

export function ModelPreferencesSettings() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const models = useModelStore((s) => s.models);
  const preferences = useModelStore((s) => s.preferences);
  const lastFetched = useModelStore((s) => s.lastFetched);
  const setPreference = useModelStore((s) => s.setPreference);
  const apiMode = useSettingsStore((s) => s.apiMode);
  const providerKeys = useSettingsStore((s) => s.providerKeys);
  const [categories, setCategories] = useState<CatalogCategory[]>([]);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<string | null>(null);
  const [hideHidden, setHideHidden] = useState(false);

  useEffect(() => {
    let gone = false;
    getCatalogCategories().then(
      (c) => !gone && setCategories(c),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, []);

  const shown = useMemo(
    () =>
      visibleModels(models, preferences, {
        allowedIds: getCachedAllowedModels()?.allowedModelIds ?? null,
        apiMode,
        providerKeys,
        category,
        search,
        hideHidden,
      }),
    // lastFetched marks a new allowed-models result, which the list reads from its cache
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [models, preferences, apiMode, providerKeys, category, search, hideHidden, lastFetched],
  );
  const prefs = useMemo(() => new Map(preferences.map((p) => [p.modelId, p])), [preferences]);
  const grouping = language === "nb" ? "nb-NO" : "en-US";
  // a long catalog is drawn as a window of rows; search and filters work on the whole list
  const { attach, onFocus, onBlur, measure, indexes, before, after } = useRowWindow<HTMLUListElement>(
    shown.length,
    ROW_PX,
    (i) => shown[i].id,
  );

  return (
    <section className="flex flex-col gap-4">
      <header>
        <h2 className="text-xl font-semibold">{t("settings.modelPreferencesTitle")}</h2>
        <p className={"mt-1 text-sm " + muted}>{t("settings.modelPreferencesIntro")}</p>
      </header>
      <div className="relative">
        <Search size={16} className={"absolute left-3 top-1/2 -translate-y-1/2 " + muted} aria-hidden />
        <input
          type="text"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          placeholder={t("settings.modelSearchPlaceholder")}
          className="w-full rounded-lg border border-varn-light-border bg-white py-2 pl-9 pr-9 text-sm outline-none focus:border-varn-accent dark:border-varn-dark-border dark:bg-varn-dark-bg"
        />
        {search !== "" && (
          <button
            type="button"
            aria-label={t("common.close")}
            onClick={() => setSearch("")}
            className={"absolute right-3 top-1/2 -translate-y-1/2 " + muted}
          >
            <X size={16} aria-hidden />
          </button>
        )}
      </div>
      {categories.length > 0 && (
        <div className="flex flex-wrap gap-2">
          <CategoryChip
            label={t("settings.modelCategoryAll")}
            active={category === null}
            onClick={() => setCategory(null)}
          />
          {categories.map((c) => (
            <CategoryChip
              key={c.code}
              label={language === "nb" ? c.display_name_nb : c.display_name_en}
              active={category === c.code}
              onClick={() => setCategory(category === c.code ? null : c.code)}
            />
          ))}
        </div>
      )}
      <label className="flex items-center gap-2 text-sm">
        <input
          type="checkbox"
          className="accent-varn-accent"
          checked={hideHidden}
          onChange={(e) => setHideHidden(e.target.checked)}
        />
        {t("settings.modelHideHiddenToggle")}
      </label>
      <ul
        ref={attach}
        onFocus={onFocus}
        onBlur={onBlur}
        style={{ paddingTop: before, paddingBottom: after }}
        className="divide-y divide-varn-light-border rounded-xl border border-varn-light-border dark:divide-varn-dark-border dark:border-varn-dark-border"
      >
        {shown.length === 0 ? (
          <li className={"p-6 text-center text-sm " + muted}>{t("settings.modelEmpty")}</li>
        ) : (
          indexes.map((index) => {
            const m = shown[index];
            const p = prefs.get(m.id);
            const fav = p?.isFavorite === true;
            const hidden = p?.isHidden === true;
            return (
              <li
                key={m.id}
                ref={measure}
                data-index={index}
                aria-setsize={shown.length}
                aria-posinset={index + 1}
                data-model-id={m.id}
                className={"flex items-center gap-3 p-3 " + (hidden ? "opacity-50" : "")}
              >
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2">
                    <span className="truncate font-medium">{m.name}</span>
                    <span className={"text-xs " + muted}>{m.provider}</span>
                    {m.tier && (
                      <span className="rounded bg-varn-accent/10 px-1.5 py-0.5 text-xs text-varn-accent">{m.tier}</span>
                    )}
                  </div>
                  <div className={"font-mono text-xs " + muted}>
                    {formatCostPrecise(m.inputPricePer1k)}/1K {t("settings.modelInputShort")} ·{" "}
                    {formatCostPrecise(m.outputPricePer1k)}/1K {t("settings.modelOutputShort")}
                    {m.contextWindow ? " · " + m.contextWindow.toLocaleString(grouping) + " ctx" : ""}
                  </div>
                </div>
                <button
                  type="button"
                  title={fav ? t("settings.modelUnfavorite") : t("settings.modelFavorite")}
                  aria-label={fav ? t("settings.modelUnfavorite") : t("settings.modelFavorite")}
                  aria-pressed={fav}
                  onClick={() => setPreference(m.id, { isFavorite: !fav })}
                >
                  <Star size={16} className={fav ? "fill-varn-warning text-varn-warning" : muted} aria-hidden />
                </button>
                <button
                  type="button"
                  title={hidden ? t("settings.modelUnhide") : t("settings.modelHide")}
                  aria-label={hidden ? t("settings.modelUnhide") : t("settings.modelHide")}
                  aria-pressed={hidden}
                  onClick={() => setPreference(m.id, { isHidden: !hidden })}
                >
                  {hidden ? (
                    <EyeOff size={16} className="text-varn-danger" aria-hidden />
                  ) : (
                    <Eye size={16} className={muted} aria-hidden />
                  )}
                </button>
              </li>
            );
          })
        )}
      </ul>
      <p className={"text-xs " + muted}>{t("settings.modelChangesSync")}</p>
    </section>
  );
}
