// The automatic top-up card: whether the server buys credits by itself when the balance falls
// below the trigger, and a button that switches it. Stands on the billing tab and the credit-balance screen.
import { useEffect, useState } from "react";
import { RefreshCw, Repeat } from "lucide-react";
import { errorText } from "@/lib/bridge";
import { useBillingSettings } from "@/lib/billingSettings";
import { useCurrency } from "@/lib/currency";
import { useTranslate, type Translate } from "@/shell/useTranslate";
import { fetchAutoTopup, saveAutoTopup, type AutoTopupConfig } from "./autoTopup";

export interface AutoTopupFailure {
  code?: string;
  message?: string;
  status: number;
}

/** The text shown for a refused or failed write: the first rule that applies. */
export function autoTopupFailureText(f: AutoTopupFailure, t: Translate["t"]): string {
  if (f.code === "no_prior_purchase") return t("billing.autoTopup.errorNoPriorPurchase");
  if (f.code === "no_token" || f.status === 401) return t("billing.autoTopup.errorAuth");
  if (f.status === 404) return t("billing.autoTopup.errorEndpointMissing");
  if (f.code === "network" || f.status === 0) return t("billing.autoTopup.errorNetwork");
  if (f.message) return f.message;
  return t("billing.autoTopup.error") + " (HTTP " + f.status + ")";
}

export function AutoTopupSettings() {
  const { t } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const billing = useBillingSettings();
  const [config, setConfig] = useState<AutoTopupConfig | null>(null);
  const [hidden, setHidden] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [failure, setFailure] = useState<AutoTopupFailure | null>(null);

  useEffect(() => {
    let gone = false;
    fetchAutoTopup().then(
      (c) => {
        if (gone) return;
        if (c) setConfig(c);
        else setHidden(true);
      },
      () => {
        if (!gone) setHidden(true);
      },
    );
    return () => {
      gone = true;
    };
  }, []);

  if (hidden) return null;

  const defaultTrigger = billing.autotopupTriggerUsd;
  let trigger = defaultTrigger;
  if (config) {
    if (typeof config.triggerUsd === "number" && config.triggerUsd > 0) trigger = config.triggerUsd;
    else
      console.warn(
        "[AutoTopupSettings] KQ1 returned non-positive triggerUsd=" +
          String(config.triggerUsd) +
          "; using billing-settings default " +
          String(defaultTrigger),
      );
  }
  const triggerText = formatCostPrecise(trigger);
  const amountText = formatCostPrecise(billing.autotopupAmountUsd);
  // an amount is never broken between its figure and its currency
  const unbroken = (money: string) => money.replace(/ /g, "\u00a0");
  const desc = t("billing.autoTopup.desc")
    .replace("${trigger}", unbroken(triggerText))
    .replace("${amount}", unbroken(amountText));

  const toggle = async () => {
    if (!config || saving) return;
    const next = !config.enabled;
    setSaving(true);
    setSaved(false);
    setFailure(null);
    try {
      const r = await saveAutoTopup(next);
      if (r.ok) {
        setConfig((c) => (c ? { ...c, enabled: next } : c));
        setSaved(true);
      } else setFailure({ code: r.error, message: r.message, status: r.status });
    } catch (e) {
      // the state could not even be queued
      console.warn("[AutoTopupSettings] save failed:", errorText(e));
      setFailure({ code: "network", status: 0 });
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="rounded-xl border-2 border-varn-accent/40 bg-white p-4 shadow-sm dark:bg-varn-dark-surface">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0 flex-1">
          <h3 className="flex items-center gap-2 font-semibold">
            <Repeat size={16} className="text-varn-accent" aria-hidden />
            {t("billing.autoTopup.title")}
          </h3>
          <p className="mt-1 text-sm text-varn-light-muted dark:text-varn-dark-muted">{desc}</p>
          <div className="mt-2 flex flex-wrap gap-x-6 gap-y-1 text-sm">
            <div>
              {t("billing.autoTopup.triggerLabel")}: <span className="font-mono whitespace-nowrap">{triggerText}</span>
            </div>
            <div>
              {t("billing.autoTopup.amountLabel")}: <span className="font-mono whitespace-nowrap">{amountText}</span>
            </div>
          </div>
        </div>
        <button
          type="button"
          onClick={() => void toggle()}
          disabled={saving || !config}
          className="flex items-center gap-2 rounded-lg border border-varn-accent bg-varn-accent/10 px-4 py-2 text-sm font-medium text-varn-accent hover:bg-varn-accent/20 disabled:opacity-50"
        >
          {saving && <RefreshCw size={14} className="animate-spin" aria-hidden />}
          {config?.enabled ? t("billing.autoTopup.toggleOff") : t("billing.autoTopup.toggleOn")}
        </button>
      </div>
      {saved && <p className="mt-2 text-sm text-varn-success">{t("billing.autoTopup.saved")}</p>}
      {failure && (
        <p role="alert" className="mt-2 text-sm text-varn-danger">
          {autoTopupFailureText(failure, t)}
        </p>
      )}
    </section>
  );
}
