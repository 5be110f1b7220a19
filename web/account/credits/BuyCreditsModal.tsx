// The one buy-credits dialog of the layout: a preset or a typed amount, then the checkout page
// in the browser. Screens open it through the settings store's setShowBuyCreditsModal.
import { CircleAlert, Sparkles, Wallet } from "lucide-react";
import { useRef, useState } from "react";
import { useBillingSettings } from "@/lib/billingSettings";
import { openTolmarUrl, openTolmarUserLink, TOLMAR_PATHS } from "@/lib/urls";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { fill, formatUsdPrecise } from "../format";
import { DialogFrame } from "../ui/DialogFrame";
import { checkAmount, dialogBalanceTone, MAX_PURCHASE_USD, PRESET_AMOUNTS } from "./amount";
import { createCheckout } from "./creditsApi";

type Step = "picker" | "processing" | "error";

const TONE_CLASS = { danger: "text-varn-danger", warning: "text-varn-warning", normal: "" } as const;

export function BuyCreditsModal() {
  const { t } = useTranslate();
  const open = useSettingsStore((s) => s.showBuyCreditsModal);
  const reason = useSettingsStore((s) => s.buyCreditsReason);
  const balance = useSettingsStore((s) => s.creditBalance);
  const firstPurchaseAt = useSettingsStore((s) => s.firstPurchaseAt);
  const billing = useBillingSettings();
  const [step, setStep] = useState<Step>("picker");
  const [preset, setPreset] = useState(10);
  const [custom, setCustom] = useState("");
  const [error, setError] = useState("");
  // each opening is one session: an answer for a closed one only opens its page
  const session = useRef(0);

  if (!open) return null;

  const close = () => {
    session.current++;
    useSettingsStore.getState().setShowBuyCreditsModal(false);
    setStep("picker");
    setCustom("");
    setError("");
  };

  const check = checkAmount(preset, custom, billing.minCreditPurchaseUsd, step === "processing");
  const warning =
    check.warning === "nonPositive"
      ? t("buyCredits.nonPositiveWarn")
      : check.warning === "tooLarge"
        ? fill(t("buyCredits.maxWarn"), { amount: formatUsdPrecise(MAX_PURCHASE_USD) })
        : check.warning === "tooSmall"
          ? fill(t("buyCredits.minWarn"), { amount: formatUsdPrecise(billing.minCreditPurchaseUsd) })
          : "";

  const submit = async () => {
    if (!check.submittable || check.amount === null) return;
    const mine = session.current;
    setStep("processing");
    setError("");
    const result = await createCheckout(check.amount);
    const stillOpen = () => session.current === mine;
    if (result.ok) {
      if (!result.url.startsWith("https://")) {
        console.warn("[buyCredits] refusing a checkout address that is not https");
        if (stillOpen()) {
          setError(t("buyCredits.error"));
          setStep("error");
        }
        return;
      }
      void openTolmarUrl(result.url);
      if (stillOpen()) close();
      return;
    }
    if (result.code === "endpoint_missing") {
      void openTolmarUserLink(TOLMAR_PATHS.billing);
      if (stillOpen()) close();
      return;
    }
    if (stillOpen()) {
      setError(result.message ? result.message : t("buyCredits.error"));
      setStep("error");
    }
  };

  const low = reason === "lowBalance";
  const tone = dialogBalanceTone(balance, low, billing.lowBalanceCriticalUsd, billing.lowBalanceWarnUsd);
  const processing = step === "processing";

  return (
    <DialogFrame
      closeLabel={t("common.close")}
      onClose={close}
      escapeCloses={!processing}
      labelledBy="buy-credits-title"
    >
      <div className="mb-4 flex items-center gap-3">
        <span
          className={
            "rounded-full p-2 " + (low ? "bg-varn-warning/15 text-varn-warning" : "bg-varn-accent/15 text-varn-accent")
          }
        >
          {low ? <CircleAlert size={22} aria-hidden /> : <Wallet size={22} aria-hidden />}
        </span>
        <div>
          <h2 id="buy-credits-title" className="text-lg font-semibold">
            {t("buyCredits.title")}
          </h2>
          <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">
            {low ? t("buyCredits.subtitleLowBalance") : t("buyCredits.subtitleNeutral")}
          </p>
        </div>
      </div>
      <div className="mb-3 rounded-lg border border-varn-light-border p-3 dark:border-varn-dark-border">
        <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("settings.creditBalance")}</div>
        <div data-testid="dialog-balance" data-tone={tone} className={"font-mono text-2xl " + TONE_CLASS[tone]}>
          {formatUsdPrecise(balance)}
        </div>
      </div>
      {firstPurchaseAt === null && balance > 0 && (
        <p className="mb-3 flex gap-2 rounded bg-varn-success/10 p-2 text-xs text-varn-success">
          <CircleAlert size={16} className="shrink-0" aria-hidden />
          {fill(t("buyCredits.loseBonusWarning"), { amount: formatUsdPrecise(balance) })}
        </p>
      )}
      <div className="mb-1 text-sm font-medium">{t("buyCredits.selectAmount")}</div>
      <div className="mb-2 grid grid-cols-5 gap-2">
        {PRESET_AMOUNTS.map((a) => {
          const selected = a === preset && custom.trim() === "";
          return (
            <button
              key={a}
              type="button"
              aria-pressed={selected}
              onClick={() => {
                setPreset(a);
                setCustom("");
              }}
              className={
                "rounded border py-1.5 text-sm font-medium " +
                (selected
                  ? "border-varn-accent bg-varn-accent text-white"
                  : "border-varn-light-border dark:border-varn-dark-border")
              }
            >
              {"$" + a}
            </button>
          );
        })}
      </div>
      <input
        type="text"
        inputMode="decimal"
        aria-label={t("buyCredits.customLabel")}
        placeholder={t("buyCredits.customPlaceholder")}
        value={custom}
        onChange={(e) => setCustom(e.target.value)}
        className="w-full rounded border border-varn-light-border bg-transparent px-2 py-1.5 text-sm dark:border-varn-dark-border"
      />
      {warning && (
        <p role="status" className="mt-1 text-xs text-varn-warning">
          {warning}
        </p>
      )}
      <div className="mt-3 flex gap-2 rounded bg-varn-accent/10 p-2 text-xs">
        <Sparkles size={16} className="shrink-0 text-varn-accent" aria-hidden />
        <div>
          <div className="font-bold">{t("chat.creditsStretchHeader")}</div>
          <div>{t("chat.creditsStretchBody")}</div>
        </div>
      </div>
      {step === "error" && error && (
        <p role="alert" className="mt-3 text-sm text-varn-danger">
          {error}
        </p>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <button
          type="button"
          onClick={close}
          disabled={processing}
          className="rounded border border-varn-light-border px-3 py-1.5 text-sm disabled:opacity-50 dark:border-varn-dark-border"
        >
          {t("buyCredits.cancel")}
        </button>
        <button
          type="button"
          onClick={() => void submit()}
          disabled={!check.submittable}
          className="rounded bg-varn-accent px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50"
        >
          {processing ? t("buyCredits.processing") : t("buyCredits.openCheckout")}
        </button>
      </div>
    </DialogFrame>
  );
}
