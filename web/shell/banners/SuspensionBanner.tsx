// The strip about unpaid charges: a warning while they build up, then suspension or collection.
// The account status is read once per mount; the thresholds come from the billing settings (their
// built-in defaults for any value the web API leaves out).
import { AlertTriangle, Ban } from "lucide-react";
import { useNavigate } from "react-router";
import { useAccountStatus, type AccountStatus } from "@/lib/accountStatus";
import { defaultBillingSettings, useBillingSettings, type BillingSettings } from "@/lib/billingSettings";
import { useCurrency } from "@/lib/currency";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";

type Thresholds = Pick<
  BillingSettings,
  | "newAccountAgeDays"
  | "newAccountSuspendUsd"
  | "newAccountSuspendDays"
  | "estAccountSuspendUsd"
  | "estAccountSuspendDays"
  | "estAccountCollectUsd"
  | "estAccountCollectDays"
>;

export interface SuspensionNotice {
  severity: "warn" | "suspended" | "collections";
  title: TranslationKey;
  body: TranslationKey;
  amountUsd: number;
  days: number;
}

const FIELDS: (keyof Thresholds)[] = [
  "newAccountAgeDays",
  "newAccountSuspendUsd",
  "newAccountSuspendDays",
  "estAccountSuspendUsd",
  "estAccountSuspendDays",
  "estAccountCollectUsd",
  "estAccountCollectDays",
];

/** The thresholds in force: each missing or unusable value is the built-in default. */
function thresholds(settings: Partial<Record<keyof Thresholds, unknown>> | null | undefined): Thresholds {
  const out = {} as Thresholds;
  for (const f of FIELDS) {
    const v = settings?.[f];
    out[f] = typeof v === "number" && Number.isFinite(v) ? v : defaultBillingSettings[f];
  }
  return out;
}

/** What the banner shows for an account status, or null for nothing. */
export function suspensionNotice(
  status: AccountStatus | null,
  settings: Partial<Record<keyof Thresholds, unknown>> | null | undefined,
): SuspensionNotice | null {
  if (!status) return null;
  if (status.arrearsUsd <= 0 && !status.suspended && !status.inCollections) return null;
  const s = thresholds(settings);
  const isNew = status.accountAgeDays < s.newAccountAgeDays;
  if (status.inCollections)
    return {
      severity: "collections",
      title: "billing.suspension.estCollectTitle",
      body: "billing.suspension.estCollectBody",
      amountUsd: s.estAccountCollectUsd,
      days: s.estAccountCollectDays,
    };
  if (status.suspended)
    return isNew
      ? {
          severity: "suspended",
          title: "billing.suspension.newSuspendedTitle",
          body: "billing.suspension.newSuspendedBody",
          amountUsd: s.newAccountSuspendUsd,
          days: s.newAccountSuspendDays,
        }
      : {
          severity: "suspended",
          title: "billing.suspension.estSuspendedTitle",
          body: "billing.suspension.estSuspendedBody",
          amountUsd: s.estAccountSuspendUsd,
          days: s.estAccountSuspendDays,
        };
  if (status.arrearsUsd < (isNew ? s.newAccountSuspendUsd : s.estAccountSuspendUsd) / 2) return null;
  return isNew
    ? {
        severity: "warn",
        title: "billing.suspension.newWarnTitle",
        body: "billing.suspension.newWarnBody",
        amountUsd: s.newAccountSuspendUsd,
        days: s.newAccountSuspendDays,
      }
    : {
        // "unpaid charges have reached …": the account's own arrears
        severity: "warn",
        title: "billing.suspension.estWarnTitle",
        body: "billing.suspension.estWarnBody",
        amountUsd: status.arrearsUsd,
        days: s.estAccountSuspendDays,
      };
}

export function SuspensionBanner() {
  const { t } = useTranslate();
  const status = useAccountStatus();
  const settings = useBillingSettings();
  const { formatCostPrecise } = useCurrency();
  const navigate = useNavigate();
  const notice = suspensionNotice(status, settings);
  if (!notice) return null;
  const warn = notice.severity === "warn";
  const Icon = warn ? AlertTriangle : Ban;
  const body = t(notice.body)
    .replace("${amount}", formatCostPrecise(notice.amountUsd))
    .replace("{days}", String(notice.days));
  return (
    <div
      role="alert"
      data-vhx-banner="suspension"
      data-severity={notice.severity}
      className={
        "flex items-center gap-3 border-b px-4 py-2 text-sm " +
        (warn ? "border-varn-warning/30 bg-varn-warning/10" : "border-varn-danger/30 bg-varn-danger/10")
      }
    >
      <Icon className={"h-4 w-4 shrink-0 " + (warn ? "text-varn-warning" : "text-varn-danger")} aria-hidden />
      <div className="min-w-0 flex-1">
        <span className="font-semibold">{t(notice.title)}</span> <span>{body}</span>
      </div>
      <button
        type="button"
        onClick={() => void navigate("/credit-balance")}
        className={
          "rounded-md px-3 py-1 text-xs font-semibold text-white hover:opacity-90 " +
          (warn ? "bg-varn-warning" : "bg-varn-danger")
        }
      >
        {t("billing.suspension.payNow")}
      </button>
    </div>
  );
}
