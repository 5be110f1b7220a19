// The model for the next send: favourites, recently used and all models, with why a model cannot
// be chosen. The catalog is refreshed on window focus, at most once a minute, and by its button.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { ChevronDown, Lock, RefreshCw, Wallet } from "lucide-react";
import { refresh as refreshCatalog } from "@/lib/catalogClient";
import { useCurrency } from "@/lib/currency";
import { touchModel } from "@/lib/modelPreferences";
import { useChatStore } from "@/store/chatStore";
import { useModelStore, type ModelInfo } from "@/store/modelStore";
import { useSettingsStore } from "@/store/settingsStore";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { pickerSections, shownModel, warningBlock } from "./sections";

export const FOCUS_REFRESH_MS = 60_000;

const CHIP = {
  "no-provider-key": { key: "chat.modelChipNoKey", tint: "bg-varn-warning/15 text-varn-warning", icon: Lock },
  "low-balance": { key: "chat.modelChipLowBalance", tint: "bg-varn-warning/15 text-varn-warning", icon: Wallet },
  deprecated: {
    key: "chat.modelChipDeprecated",
    tint: "bg-varn-light-border/50 text-varn-light-muted dark:text-varn-dark-muted",
    icon: null,
  },
  "not-allowed-for-customer-type": {
    key: "chat.modelChipNotAllowed",
    tint: "bg-varn-accent2/15 text-varn-accent2",
    icon: Lock,
  },
} as const satisfies Record<
  NonNullable<ModelInfo["disabledReason"]>,
  { key: TranslationKey; tint: string; icon: unknown }
>;

function disabledTooltip(m: ModelInfo, t: (k: TranslationKey) => string): string {
  switch (m.disabledReason) {
    case "no-provider-key":
      return t("chat.modelDisabledNoKey").replace("{provider}", m.missingProvider || m.provider);
    case "low-balance":
      return t("chat.modelDisabledLowBalance");
    case "deprecated":
      return t("chat.modelDisabledDeprecated");
    case "not-allowed-for-customer-type":
      return t("chat.modelDisabledNotAllowedForCustomerType").replace("{filteredBy}", m.filteredBy || "—");
    default:
      return "";
  }
}

async function renewModels(): Promise<void> {
  await refreshCatalog();
  await useModelStore.getState().loadModels();
}

export function ModelPicker() {
  const { t } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const navigate = useNavigate();
  const selectedModelId = useChatStore((s) => s.selectedModelId);
  const models = useModelStore((s) => s.models);
  const preferences = useModelStore((s) => s.preferences);
  // the reasons a model cannot be chosen follow these settings
  useSettingsStore((s) => s.apiMode);
  useSettingsStore((s) => s.creditBalance);
  useSettingsStore((s) => s.providerKeys);
  const [open, setOpen] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const lastRefresh = useRef<number | null>(null);
  const buttonRefresh = useRef(false);

  useEffect(() => {
    const onFocus = () => {
      const now = Date.now();
      if (lastRefresh.current !== null && now - lastRefresh.current < FOCUS_REFRESH_MS) return;
      lastRefresh.current = now;
      renewModels().catch(() => undefined);
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const refreshNow = () => {
    if (buttonRefresh.current) return;
    buttonRefresh.current = true;
    setRefreshing(true);
    lastRefresh.current = Date.now();
    renewModels()
      .catch(() => undefined)
      .finally(() => {
        buttonRefresh.current = false;
        setRefreshing(false);
      });
  };

  const displayable = useModelStore.getState().getDisplayableModels();
  const shown = shownModel(displayable, selectedModelId, models.length > 0);
  const sections = pickerSections(displayable, preferences);
  const block = warningBlock(displayable);

  const choose = (m: ModelInfo) => {
    if (m.disabledReason) return;
    useChatStore.getState().setSelectedModelId(m.id);
    setOpen(false);
    touchModel(m.id).catch(() => undefined);
  };

  const row = (m: ModelInfo) => {
    const disabled = !!m.disabledReason;
    const chip = m.disabledReason ? CHIP[m.disabledReason] : null;
    const ChipIcon = chip?.icon ?? null;
    const selected = !disabled && m.id === selectedModelId;
    return (
      <button
        key={m.id}
        type="button"
        role="option"
        aria-selected={selected}
        aria-disabled={disabled}
        disabled={disabled}
        title={disabled ? disabledTooltip(m, t) : undefined}
        onClick={() => choose(m)}
        className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm ${disabled ? "cursor-not-allowed opacity-50" : "hover:bg-varn-accent/10"} ${selected ? "text-varn-accent" : ""}`}
      >
        <span className="truncate">{m.name}</span>
        <span className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{m.provider}</span>
        {m.tier && !disabled && (
          <span className="rounded bg-varn-accent/15 px-1.5 text-[10px] text-varn-accent">{m.tier}</span>
        )}
        {chip && (
          <span className={`inline-flex items-center gap-0.5 rounded px-1.5 text-[10px] ${chip.tint}`}>
            {ChipIcon && <ChipIcon size={10} />}
            {t(chip.key)}
          </span>
        )}
        <span className="ml-auto font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
          {formatCostPrecise(m.inputPricePer1k)}/1K
        </span>
      </button>
    );
  };

  const section = (label: TranslationKey | null, items: ModelInfo[], id: string) =>
    items.length === 0 ? null : (
      <div key={id} data-section={id} role="group" aria-labelledby={label ? `model-picker-${id}` : undefined}>
        {label && (
          <div
            id={`model-picker-${id}`}
            className="px-2 pt-2 pb-1 text-[10px] font-semibold text-varn-light-muted uppercase dark:text-varn-dark-muted"
          >
            {t(label)}
          </div>
        )}
        {items.map(row)}
      </div>
    );

  const loading = shown.kind === "loading";
  return (
    <div className="relative">
      <button
        type="button"
        data-testid="model-picker-button"
        aria-expanded={open}
        disabled={loading}
        onClick={() => setOpen((o) => !o)}
        className={`inline-flex items-center gap-2 rounded border border-varn-light-border px-3 py-1 text-sm dark:border-varn-dark-border ${loading ? "cursor-wait" : ""}`}
      >
        <span>
          {shown.kind === "model" ? shown.model.name : t(loading ? "chat.modelLoading" : "chat.modelNoneSelected")}
        </span>
        {shown.kind === "model" && shown.model.provider && (
          <span className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{shown.model.provider}</span>
        )}
        <ChevronDown size={14} />
      </button>
      {open && (
        <div
          data-testid="model-picker"
          className="absolute top-full left-0 z-40 mt-1 min-w-[36rem] rounded-md border border-varn-light-border bg-varn-light-bg p-2 shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
        >
          <div className="flex items-center justify-between px-2 pb-1">
            <span id="model-picker-title" className="text-xs font-semibold">
              {t("chat.modelSelect")}
            </span>
            <button
              type="button"
              title={t("chat.refreshCatalog")}
              aria-label={t("chat.refreshCatalog")}
              onClick={refreshNow}
            >
              <RefreshCw size={13} className={refreshing ? "animate-spin" : ""} />
            </button>
          </div>
          {block === "low-balance" && (
            <div
              data-testid="picker-block"
              className="m-1 rounded border border-varn-warning/40 bg-varn-warning/10 p-2 text-xs"
            >
              <div className="flex items-center gap-1 font-semibold">
                <Wallet size={13} />
                {t("chat.modelLowBalanceTitle")}
              </div>
              <p className="my-1">{t("chat.modelLowBalanceBody")}</p>
              <button
                type="button"
                className="rounded bg-varn-accent px-2 py-0.5 text-white"
                onClick={() => {
                  setOpen(false);
                  useSettingsStore.getState().setShowBuyCreditsModal(true, "userInitiated");
                }}
              >
                {t("chat.modelLowBalanceBuy")}
              </button>
            </div>
          )}
          {block === "no-provider-key" && (
            <div
              data-testid="picker-block"
              className="m-1 rounded border border-varn-warning/40 bg-varn-warning/10 p-2 text-xs"
            >
              <div className="flex items-center gap-1 font-semibold">
                <Lock size={13} />
                {t("chat.modelNoKeyTitle")}
              </div>
              <p className="my-1">{t("chat.modelNoKeyBody")}</p>
              <button
                type="button"
                className="rounded bg-varn-accent px-2 py-0.5 text-white"
                onClick={() => {
                  setOpen(false);
                  void navigate("/settings?tab=api-mode");
                }}
              >
                {t("chat.modelNoKeyOpen")}
              </button>
            </div>
          )}
          {displayable.length === 0 ? (
            <p className="px-2 py-3 text-sm">{t("settings.addApiKey")}</p>
          ) : (
            <div role="listbox" aria-labelledby="model-picker-title" className="max-h-96 overflow-y-auto">
              {section("chat.sectionFavorites", sections.favourites, "favourites")}
              {section("chat.sectionRecent", sections.recent, "recent")}
              {section(
                sections.favourites.length > 0 || sections.recent.length > 0 ? "chat.sectionAll" : null,
                sections.all,
                "all",
              )}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
