// The refund of purchased credit not yet spent: a button with its own confirmation dialog,
// shown while the balance exceeds the remaining sign-up bonus.
import { RotateCcw } from "lucide-react";
import { useState } from "react";
import { fetchProfile } from "@/lib/authService";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { fill, formatUsdPrecise } from "../format";
import { DialogFrame } from "../ui/DialogFrame";
import { requestRefund } from "./creditsApi";

type Step = "closed" | "confirm" | "processing" | "success" | "error";

export function RefundButton() {
  const { t } = useTranslate();
  const balance = useSettingsStore((s) => s.creditBalance);
  const bonus = useSettingsStore((s) => s.bonusRemainingUsd);
  const [step, setStep] = useState<Step>("closed");
  const [error, setError] = useState("");
  const [refunded, setRefunded] = useState(0);
  const refundable = Math.max(0, balance - bonus);

  // a running refund and its outcome stay until closed, even when nothing is left to refund
  if (refundable <= 0 && (step === "closed" || step === "confirm")) return null;

  const close = () => setStep("closed");

  const confirm = async () => {
    setStep("processing");
    const before = useSettingsStore.getState().creditBalance;
    const result = await requestRefund();
    if (result.ok) {
      let profile = null;
      try {
        profile = await fetchProfile();
      } catch {
        profile = null;
      }
      useSettingsStore
        .getState()
        .setCreditBalance(profile ? profile.creditBalance : Math.max(0, before - result.amountUsd));
      setRefunded(result.amountUsd);
      setStep("success");
      return;
    }
    const text =
      result.code === "expired"
        ? t("billing.refund.errorExpired")
        : result.code === "used"
          ? t("billing.refund.errorUsed")
          : result.code === "endpoint_missing" || !result.message
            ? t("billing.refund.error")
            : result.message;
    setError(text);
    setStep("error");
  };

  return (
    <>
      {refundable > 0 && (
        <button
          type="button"
          onClick={() => {
            setError("");
            setStep("confirm");
          }}
          className="flex items-center gap-2 rounded border border-varn-light-border px-3 py-1.5 text-sm dark:border-varn-dark-border"
        >
          <RotateCcw size={16} aria-hidden />
          {t("billing.refund.button")}
        </button>
      )}
      {step !== "closed" && (
        <DialogFrame
          closeLabel={t("common.close")}
          onClose={close}
          escapeCloses={step !== "processing"}
          labelledBy="refund-dialog-title"
        >
          {step === "confirm" && (
            <>
              <h2 id="refund-dialog-title" className="mb-2 text-lg font-semibold">
                {t("billing.refund.confirmTitle")}
              </h2>
              <p className="mb-4 text-sm">
                {fill(t("billing.refund.confirmBody"), { amount: formatUsdPrecise(refundable) })}
              </p>
              <div className="flex justify-end gap-2">
                <button
                  type="button"
                  onClick={close}
                  className="rounded border border-varn-light-border px-3 py-1.5 text-sm dark:border-varn-dark-border"
                >
                  {t("billing.refund.confirmNo")}
                </button>
                <button
                  type="button"
                  onClick={() => void confirm()}
                  className="rounded bg-varn-accent px-3 py-1.5 text-sm text-white"
                >
                  {t("billing.refund.confirmYes")}
                </button>
              </div>
            </>
          )}
          {step === "processing" && (
            <p id="refund-dialog-title" className="py-6 text-center">
              {t("billing.refund.processing")}
            </p>
          )}
          {step === "success" && (
            <>
              <h2 id="refund-dialog-title" className="mb-2 text-lg font-semibold text-varn-success">
                {t("billing.refund.success")}
              </h2>
              {refunded > 0 && <p className="mb-4 font-mono">{formatUsdPrecise(refunded)}</p>}
              <div className="flex justify-end">
                <button type="button" onClick={close} className="rounded bg-varn-accent px-3 py-1.5 text-sm text-white">
                  {t("common.close")}
                </button>
              </div>
            </>
          )}
          {step === "error" && (
            <>
              <h2 id="refund-dialog-title" role="alert" className="mb-4 text-lg font-semibold text-varn-danger">
                {error}
              </h2>
              <div className="flex justify-end">
                <button
                  type="button"
                  onClick={close}
                  className="rounded border border-varn-light-border px-3 py-1.5 text-sm dark:border-varn-dark-border"
                >
                  {t("common.close")}
                </button>
              </div>
            </>
          )}
        </DialogFrame>
      )}
    </>
  );
}
