// The low-balance bar above the input: shown while credit-billed traffic has a balance at or
// below the account's warning threshold. A dismissal lasts until the balance has risen above
// twice what it was then and above the threshold.
import { X } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { useBillingSettings } from "@/lib/billingSettings";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

export type LowBalanceLevel = "empty" | "critical" | "low";

/** The bar's level for a balance, or null when it does not show (not counting a dismissal). */
export function lowBalanceLevel(
  balance: number,
  billedInCredits: boolean,
  warnUsd: number | null,
  criticalUsd: number | null,
): LowBalanceLevel | null {
  if (!billedInCredits || warnUsd === null || balance > warnUsd) return null;
  if (balance <= 0) return "empty";
  if (criticalUsd !== null && balance < criticalUsd) return "critical";
  return "low";
}

export function LowBalanceBar() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const balance = useSettingsStore((s) => s.creditBalance);
  const billed = useSettingsStore((s) => s.apiMode === "varn-credits" || (s.apiMode === "own-key" && s.useProxy));
  const { lowBalanceWarnUsd: warn, lowBalanceCriticalUsd: critical } = useBillingSettings();
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);

  const dismissalOver = dismissedAt !== null && balance > 2 * dismissedAt && warn !== null && balance > warn;
  // the dismissal ends by itself once the balance has recovered
  if (dismissalOver) setDismissedAt(null);

  const level = lowBalanceLevel(balance, billed, warn, critical);
  if (level === null || (dismissedAt !== null && !dismissalOver)) return null;
  const danger = level !== "low";
  return (
    <div
      role="alert"
      data-testid="low-balance-bar"
      data-level={level}
      className={`mx-3 mb-2 flex items-center gap-3 rounded-lg border px-3 py-2 text-xs ${
        danger
          ? "border-varn-danger/40 bg-varn-danger/10 text-varn-danger"
          : "border-amber-300 bg-amber-50 text-amber-900 dark:border-amber-700 dark:bg-amber-900/20 dark:text-amber-200"
      }`}
    >
      <span className="flex-1">{t(`lowBalance.${level}`)}</span>
      <button
        type="button"
        onClick={() => void navigate("/credit-balance")}
        className="shrink-0 rounded-md bg-varn-accent px-2 py-1 font-medium text-white"
      >
        {t("lowBalance.buy")}
      </button>
      <button
        type="button"
        onClick={() => void navigate("/settings?tab=api-mode")}
        className="shrink-0 rounded-md border border-current px-2 py-1 font-medium"
      >
        {t("lowBalance.switch")}
      </button>
      <button
        type="button"
        onClick={() => setDismissedAt(balance)}
        aria-label={t("lowBalance.dismiss")}
        title={t("lowBalance.dismiss")}
        className="shrink-0 rounded p-0.5 hover:bg-black/5"
      >
        <X size={14} />
      </button>
    </div>
  );
}
