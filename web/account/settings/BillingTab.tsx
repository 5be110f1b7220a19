// The billing tab: how the user pays (credits or own provider key), the enterprise discount, the
// savings split, open sign-up bonuses, a worked example of a charge and the automatic top-up card.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import {
  ArrowRight,
  Calculator,
  ChartColumn,
  Check,
  ExternalLink,
  Gift,
  Info,
  Key,
  KeyRound,
  MessageSquare,
  RefreshCw,
  TriangleAlert,
  Wallet,
} from "lucide-react";
import { useAccountStatus } from "@/lib/accountStatus";
import { getBillingSettings, type BillingSettings, type CustomerType } from "@/lib/billingSettings";
import { useCurrency } from "@/lib/currency";
import { TOLMAR_PATHS, openTolmarUserLink } from "@/lib/urls";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { listRemoteProviderKeys } from "@/lib/providerKeys";
import { setCustomerType } from "../customerType";
import { caption, card, fill, muted } from "../ui";
import { AutoTopupSettings } from "./AutoTopupSettings";
import { RoutingModeCard } from "./RoutingModeCard";

/** An enterprise discount as shown: U+2212, at most four decimals without trailing zeros, "%". */
export function formatDiscount(pct: number): string {
  return "\u2212" + String(Number(pct.toFixed(4))) + "%";
}

export function FormulaRow(props: { label: string; value: string; accent?: "success" | "accent"; bold?: boolean }) {
  const colour =
    props.accent === "success"
      ? "text-varn-success"
      : props.accent === "accent"
        ? "text-varn-accent"
        : "text-varn-light-text dark:text-varn-dark-text";
  return (
    <div className="flex items-baseline justify-between gap-4">
      <span className={props.bold ? "font-semibold text-varn-light-text dark:text-varn-dark-text" : muted}>
        {props.label}
      </span>
      <span className={colour + (props.bold ? " text-base font-semibold" : "")}>{props.value}</span>
    </div>
  );
}

export function BillingFormulaCard() {
  const { t } = useTranslate();
  const { formatCostPrecise: f } = useCurrency();
  return (
    <section className={card}>
      <h3 className="flex items-center gap-2 font-semibold">
        <Calculator size={16} className="text-varn-accent" aria-hidden />
        {t("billing.formula.title")}
      </h3>
      <p className={"mt-1 text-sm " + muted}>{t("billing.formula.body")}</p>
      <div className="mt-3 flex flex-col gap-1 font-mono text-sm">
        <FormulaRow label={t("billing.formula.guidancePriceLabel")} value={`${f(1)} = ${f(0.2)} + ${f(0.8)}`} />
        <FormulaRow label={t("billing.formula.costWithVarnLabel")} value={`${f(0.52)} = ${f(0.2)} + ${f(0.8)} × 0.4`} />
        <hr className="my-1 border-varn-light-border dark:border-varn-dark-border" />
        <FormulaRow label={t("billing.formula.grossSavingsLabel")} value={f(0.8)} accent="success" />
        <div className="pl-4 text-xs opacity-80">
          <FormulaRow
            label={"↳ " + t("billing.formula.yourShareLabel")}
            value={`${f(0.48)} = ${f(0.8)} × 0.6`}
            accent="success"
          />
          <FormulaRow
            label={"↳ " + t("billing.formula.tolmarShareLabel")}
            value={`${f(0.32)} = ${f(0.8)} × 0.4`}
            accent="accent"
          />
        </div>
        <hr className="my-1 border-varn-light-border dark:border-varn-dark-border" />
        <FormulaRow label={t("billing.formula.youSavedLabel")} value={f(0.48)} accent="success" bold />
      </div>
    </section>
  );
}

export function BonusGrantsCard() {
  const { t } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const status = useAccountStatus();
  if (!status) return null;
  const open = status.bonusGrants.filter((g) => !g.fullyConsumed && g.remainingUsd > 0);
  if (open.length === 0) return null;
  return (
    <div className="flex flex-col gap-3">
      {open.map((g, i) => {
        const credit = g.bonusType === "credit";
        return (
          <section
            key={i}
            className={
              "rounded-xl border p-4 " +
              (credit ? "border-varn-success/40 bg-varn-success/10" : "border-varn-accent/40 bg-varn-accent/10")
            }
          >
            <h3
              className={"flex items-center gap-2 font-semibold " + (credit ? "text-varn-success" : "text-varn-accent")}
            >
              <Gift size={16} aria-hidden />
              {credit ? t("billing.bonus.creditTitle") : t("billing.bonus.apiTitle")}
            </h3>
            <p className="mt-1 text-sm">{credit ? t("billing.bonus.creditBody") : t("billing.bonus.apiBody")}</p>
            <p className="mt-1 font-mono text-sm">
              {t("billing.bonus.remainingLabel")}: {formatCostPrecise(g.remainingUsd)} ·{" "}
              {fill(t("billing.bonus.consumedOf"), {
                "{current}": formatCostPrecise(g.consumedUsd),
                "{total}": formatCostPrecise(g.grantedUsd),
              })}
            </p>
          </section>
        );
      })}
    </div>
  );
}

function ResultBanner(props: { target: CustomerType; hasActiveKey: boolean; onClose(): void }) {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const balance = useSettingsStore((s) => s.creditBalance);
  const openBuy = useSettingsStore((s) => s.setShowBuyCreditsModal);
  const btn =
    "inline-flex items-center gap-2 rounded-lg bg-varn-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-varn-accent2";
  const goChat = (
    <button type="button" className={btn} onClick={() => navigate("/chat")}>
      <MessageSquare size={14} aria-hidden />
      {t("billing.switchNextStepGoChat")}
    </button>
  );
  let danger = false;
  let title: string;
  let hint: string;
  let buttons: ReactNode;
  if (props.target === "credit" && balance <= 0) {
    danger = true;
    title = t("billing.switchSuccessCreditEmpty");
    hint = t("billing.switchEmptyHint");
    buttons = (
      <button type="button" className={btn} onClick={() => openBuy(true, "lowBalance")}>
        <Wallet size={14} aria-hidden />
        {t("billing.switchNextStepBuyCredits")}
        <ArrowRight size={14} aria-hidden />
      </button>
    );
  } else if (props.target === "api" && !props.hasActiveKey) {
    title = t("billing.switchSuccessApi");
    hint = t("billing.switchNextStepAddKeyHint");
    buttons = (
      <>
        <button type="button" className={btn} onClick={() => navigate("/my-api-keys")}>
          <KeyRound size={14} aria-hidden />
          {t("billing.switchNextStepAddKey")}
          <ArrowRight size={14} aria-hidden />
        </button>
        {goChat}
      </>
    );
  } else {
    title = props.target === "api" ? t("billing.switchSuccessApi") : t("billing.switchSuccessCredit");
    hint = t("billing.switchNextStepGenericHint");
    buttons = goChat;
  }
  const Icon = danger ? TriangleAlert : Check;
  return (
    <section
      role="status"
      className={
        "rounded-xl border p-4 " +
        (danger ? "border-varn-danger/50 bg-varn-danger/10" : "border-varn-success/50 bg-varn-success/10")
      }
    >
      <h3 className={"flex items-center gap-2 font-semibold " + (danger ? "text-varn-danger" : "text-varn-success")}>
        <Icon size={16} aria-hidden />
        {title}
      </h3>
      <p className="mt-1 text-sm">{hint}</p>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        {buttons}
        <button type="button" className={"ml-auto text-xs " + muted} onClick={props.onClose}>
          {t("common.close")}
        </button>
      </div>
    </section>
  );
}

export function BillingTab() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const discountPct = useSettingsStore((s) => s.enterpriseDiscountPct);
  const discountReason = useSettingsStore((s) => s.enterpriseDiscountReason);
  const discountSetAt = useSettingsStore((s) => s.enterpriseDiscountSetAt);
  const setApiMode = useSettingsStore((s) => s.setApiMode);
  const [settings, setSettings] = useState<BillingSettings | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [reloading, setReloading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [savedOnce, setSavedOnce] = useState(false);
  const [banner, setBanner] = useState<CustomerType | null>(null);
  const [hasActiveKey, setHasActiveKey] = useState(false);

  // the settings, or null when the fetch threw
  const applySettings = useCallback((s: BillingSettings | null) => {
    if (s) setSettings(s);
    setUnavailable(!s || s.fetchedAt === 0);
    setReloading(false);
  }, []);
  const reload = (force: boolean) => {
    setReloading(force);
    return getBillingSettings(force).then(applySettings, () => applySettings(null));
  };

  useEffect(() => {
    getBillingSettings(false).then(applySettings, () => applySettings(null));
  }, [applySettings]);

  const isApi = settings?.customerType === "api";

  const switchMethod = async () => {
    if (!settings || saving) return;
    const target: CustomerType = settings.customerType === "api" ? "credit" : "api";
    setError("");
    setSaving(true);
    setBanner(null);
    if (!(await setCustomerType(target))) {
      setSaving(false);
      setError(t("billing.paymentMethodError"));
      return;
    }
    setApiMode(target === "api" ? "own-key" : "varn-credits");
    setSavedOnce(true);
    setBanner(target);
    await reload(true);
    if (target === "api") {
      let active = false;
      try {
        active = ((await listRemoteProviderKeys()) ?? []).some((k) => k.active);
      } catch {
        active = false;
      }
      setHasActiveKey(active);
    }
    setSaving(false);
  };

  const customerPct = Math.round((settings?.savingsShareCustomer ?? 0.6) * 100);
  const tolmarPct = Math.round((settings?.savingsShareTolmar ?? 0.4) * 100);
  const discountActive = typeof discountPct === "number" && discountPct > 0;

  return (
    <div className="flex flex-col gap-6">
      <header>
        <h2 className="text-xl font-semibold">{t("billing.title")}</h2>
        <p className={"mt-1 text-sm " + muted}>{t("billing.intro")}</p>
      </header>

      <section className={card}>
        <div className={caption}>{t("billing.enterpriseDiscountTitle")}</div>
        {discountActive ? (
          <div className="mt-2 flex flex-col gap-1 text-sm">
            <div>
              {t("billing.enterpriseDiscountActive")}{" "}
              <span className="font-mono text-varn-success">{formatDiscount(discountPct)}</span>
            </div>
            {discountReason && (
              <div>
                {t("billing.enterpriseDiscountReason")}: {discountReason}
              </div>
            )}
            {discountSetAt && (
              <div>
                {t("billing.enterpriseDiscountSetAt")}: {new Date(discountSetAt).toLocaleDateString()}
              </div>
            )}
            <div className={muted}>{t("billing.enterpriseDiscountContact")}</div>
          </div>
        ) : (
          <div className="mt-2 flex flex-col gap-1 text-sm">
            <div>{t("billing.enterpriseDiscountNone")}</div>
            <div className={muted}>{t("billing.enterpriseDiscountAvailable")}</div>
          </div>
        )}
      </section>

      {unavailable && (
        <section className="flex items-start gap-3 rounded-xl border border-varn-warning/50 bg-varn-warning/10 p-4 text-sm">
          <Info size={16} className="mt-0.5 shrink-0 text-varn-warning" aria-hidden />
          <div className="flex-1">{t("billing.settingsUnavailable")}</div>
          <button
            type="button"
            disabled={reloading}
            onClick={() => void reload(true)}
            className="inline-flex items-center gap-1 rounded border border-varn-warning px-2 py-1 text-xs disabled:opacity-50"
          >
            <RefreshCw size={12} className={reloading ? "animate-spin" : ""} aria-hidden />
            {t("billing.retryFetch")}
          </button>
        </section>
      )}

      {banner && <ResultBanner target={banner} hasActiveKey={hasActiveKey} onClose={() => setBanner(null)} />}

      <section className="rounded-xl border-2 border-varn-accent/40 bg-white p-4 dark:bg-varn-dark-surface">
        <div className="flex items-center justify-between">
          <span className={caption}>{t("billing.activeChoiceLabel")}</span>
          {savedOnce && (
            <span className="flex items-center gap-1 text-sm text-varn-success">
              <Check size={14} aria-hidden />
              {t("billing.paymentMethodSaved")}
            </span>
          )}
        </div>
        <div className="mt-3 flex items-start gap-3">
          {isApi ? (
            <Key size={32} className="text-varn-accent" aria-hidden />
          ) : (
            <Wallet size={32} className="text-varn-accent" aria-hidden />
          )}
          <div>
            <div className="text-2xl font-bold text-varn-accent">
              {isApi ? t("billing.activeChoiceApi") : t("billing.activeChoiceCredit")}
            </div>
            <div className="font-medium">
              {isApi ? t("billing.apiCustomerHeader") : t("billing.creditCustomerHeader")}
            </div>
          </div>
        </div>
        <p className={"mt-2 whitespace-pre-line text-sm " + muted}>
          {isApi ? t("billing.apiCustomerBody") : t("billing.creditCustomerBody")}
        </p>
        <button
          type="button"
          disabled={saving}
          onClick={() => void switchMethod()}
          className="mt-4 flex w-full items-center justify-center gap-2 rounded-lg bg-varn-accent px-4 py-2 font-medium text-white hover:bg-varn-accent2 disabled:opacity-60"
        >
          {saving ? (
            t("billing.paymentMethodSaving")
          ) : isApi ? (
            <>
              <Wallet size={16} aria-hidden />
              {t("billing.switchToCreditCta")}
              <ArrowRight size={16} aria-hidden />
            </>
          ) : (
            <>
              <Key size={16} aria-hidden />
              {t("billing.switchToApiCta")}
              <ArrowRight size={16} aria-hidden />
            </>
          )}
        </button>
        {error && <p className="mt-2 text-center text-sm text-varn-danger">{error}</p>}
      </section>

      {isApi && <RoutingModeCard />}

      <section className={card}>
        <div className={caption}>{t("billing.savingsSplit")}</div>
        <div className="mt-3 flex h-8 w-full overflow-hidden rounded-lg text-xs font-semibold text-white">
          <div
            data-testid="split-customer"
            className="flex items-center justify-center bg-varn-success"
            style={{ width: customerPct + "%" }}
          >
            {customerPct}%
          </div>
          <div
            data-testid="split-tolmar"
            className="flex items-center justify-center bg-varn-accent2"
            style={{ width: tolmarPct + "%" }}
          >
            {tolmarPct}%
          </div>
        </div>
        <div className="mt-2 grid grid-cols-2 gap-2 text-sm">
          <div className="flex items-center gap-2">
            <span className="h-2 w-2 rounded-full bg-varn-success" />
            {t("billing.yourShare")}: {customerPct}%
          </div>
          <div className="flex items-center gap-2">
            <span className="h-2 w-2 rounded-full bg-varn-accent2" />
            {t("billing.tolmarShare")}: {tolmarPct}%
          </div>
        </div>
        <p className={"mt-2 text-sm " + muted}>{t("billing.splitDesc")}</p>
      </section>

      <BonusGrantsCard />
      <BillingFormulaCard />
      <AutoTopupSettings />

      <div className="flex flex-col gap-2">
        <button
          type="button"
          className="flex w-full items-center justify-center gap-2 rounded-lg border border-varn-light-border px-4 py-2 text-sm hover:border-varn-accent dark:border-varn-dark-border"
          onClick={() => void openTolmarUserLink(TOLMAR_PATHS.billing)}
        >
          <ExternalLink size={16} aria-hidden />
          {t("billing.buyCreditsLink")}
        </button>
        <button
          type="button"
          className="flex w-full items-center justify-center gap-2 rounded-lg border border-varn-light-border px-4 py-2 text-sm hover:border-varn-accent dark:border-varn-dark-border"
          onClick={() => navigate("/analytics")}
        >
          <ChartColumn size={16} aria-hidden />
          {t("billing.viewUsage")}
        </button>
      </div>
    </div>
  );
}
