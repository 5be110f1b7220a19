// The credit balance screen: the balance with its state, buying and refunding, the automatic
// top-up card, the savings split and a usage summary from the web API's history.
import { CircleCheck, ExternalLink, RefreshCw, TrendingDown, TriangleAlert, Wallet } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { getBillingHistory, type BillingHistory } from "@/lib/analyticsService";
import { fetchProfile, type UserProfile } from "@/lib/authService";
import { useBillingSettings } from "@/lib/billingSettings";
import { errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { loadTotalTokensUsed } from "@/lib/persistence";
import { useSyncFrequency } from "@/lib/refresh";
import { openTolmarUserLink, TOLMAR_PATHS } from "@/lib/urls";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { fill } from "../format";
import { SavingsSplitCard } from "../savings/SavingsSplitCard";
import { AutoTopupSettings } from "../settings/AutoTopupSettings";
import { balanceState, barPercent } from "./amount";
import { RefundButton } from "./RefundButton";

export interface UsageFigures {
  requests: number;
  spent: number | null;
  tokensUsed: number;
  avgPerChat: number | null;
}

/** The summary's figures: from the history when one is loaded, else from local data. */
export function usageFigures(
  history: BillingHistory | null,
  conversations: number,
  localTokens: number | null,
): UsageFigures {
  if (!history) return { requests: conversations, spent: null, tokensUsed: localTokens ?? 0, avgPerChat: null };
  const s = history.summary;
  const fromEntries = history.entries.reduce((n, e) => n + e.tokens_input_sent + e.tokens_output, 0);
  return {
    requests: s.totalRequests,
    spent: s.totalSpentUsd,
    tokensUsed: s.totalTokensUsed > 0 ? s.totalTokensUsed : fromEntries > 0 ? fromEntries : (localTokens ?? 0),
    avgPerChat: s.totalRequests > 0 ? s.totalSpentUsd / s.totalRequests : null,
  };
}

/** The whole usage history up to today; null when it cannot be read. */
async function fetchHistory(): Promise<BillingHistory | null> {
  try {
    return await getBillingHistory("2020-01-01", new Date().toISOString().slice(0, 10), 1000);
  } catch (e) {
    console.warn("[CreditBalance] billing history fetch failed:", errorText(e));
    return null;
  }
}

function applyProfile(p: UserProfile): void {
  const s = useSettingsStore.getState();
  s.setCreditBalance(p.creditBalance ?? 0);
  s.setBonusAndTotalAvailable(p.bonusRemainingUsd ?? 0, p.totalAvailableUsd ?? p.creditBalance ?? 0);
  s.setFirstPurchaseAt(p.firstPurchaseAt ?? null);
  if (p.usdToNokRate !== undefined) s.setUsdToNokRate(p.usdToNokRate);
}

const TONE = { critical: "danger", low: "warning", ok: "success" } as const;

export function CreditBalanceView() {
  const { t } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const balance = useSettingsStore((s) => s.creditBalance);
  const firstPurchaseAt = useSettingsStore((s) => s.firstPurchaseAt);
  const syncFrequency = useSettingsStore((s) => s.syncFrequency);
  const conversations = useChatStore((s) => s.conversations.length);
  const billing = useBillingSettings();
  const [refreshing, setRefreshing] = useState(false);
  const [history, setHistory] = useState<BillingHistory | null>(null);
  const [historyFailed, setHistoryFailed] = useState(false);
  const [historyLoading, setHistoryLoading] = useState(true);
  const [profileFailed, setProfileFailed] = useState(false);
  const [lastSyncedAt, setLastSyncedAt] = useState("");
  const [localTokens, setLocalTokens] = useState<number | null>(null);

  const applyHistory = useCallback((h: BillingHistory | null) => {
    if (h) {
      setHistory(h);
      setHistoryFailed(false);
      setLastSyncedAt(new Date().toISOString());
    } else setHistoryFailed(true);
    setHistoryLoading(false);
  }, []);

  const readHistory = useCallback(async () => {
    setHistoryLoading(true);
    applyHistory(await fetchHistory());
  }, [applyHistory]);

  useEffect(() => {
    let live = true;
    void loadTotalTokensUsed()
      .then((n) => live && setLocalTokens(n))
      .catch(() => undefined);
    void fetchHistory().then((h) => live && applyHistory(h));
    void fetchProfile()
      .then((p) => p && applyProfile(p))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [applyHistory]);

  useSyncFrequency(syncFrequency, () => void readHistory());

  const refresh = async () => {
    setRefreshing(true);
    setProfileFailed(false);
    const [profile] = await Promise.all([
      fetchProfile().catch((e: unknown) => {
        console.warn("[CreditBalance] profile refresh failed:", errorText(e));
        return null;
      }),
      readHistory(),
    ]);
    if (profile) applyProfile(profile);
    else setProfileFailed(true);
    setRefreshing(false);
  };

  const C = billing.lowBalanceCriticalUsd;
  const W = billing.lowBalanceWarnUsd;
  const state = balanceState(balance, C, W);
  const tone = TONE[state];
  if (balance < 0)
    console.warn("[CreditBalanceView] negative balance " + balance + " — KQ1/KQ3 reconciliation may have lagged");
  const status =
    balance <= 0
      ? t("creditBalancePage.balanceEmpty")
      : state === "critical"
        ? t("creditBalancePage.balanceCritical")
        : state === "low"
          ? t("creditBalancePage.balanceLow")
          : t("creditBalancePage.balanceOk");
  const toneText = { danger: "text-varn-danger", warning: "text-varn-warning", success: "text-varn-success" }[tone];
  const toneBg = { danger: "bg-varn-danger", warning: "bg-varn-warning", success: "bg-varn-success" }[tone];
  const openBuy = () => useSettingsStore.getState().setShowBuyCreditsModal(true, "userInitiated");
  const figures = usageFigures(history, conversations, localTokens);
  const dash = "—";

  return (
    <div className="h-full overflow-y-auto" data-vhx-screen="CreditBalanceView">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <div className="flex items-center gap-2">
          <Wallet className="text-varn-accent" aria-hidden />
          <h1 className="text-xl font-bold">{t("creditBalancePage.title")}</h1>
          <button
            type="button"
            title={t("creditBalancePage.refreshBalance")}
            aria-label={t("creditBalancePage.refreshBalance")}
            disabled={refreshing}
            onClick={() => void refresh()}
            className="ml-auto rounded p-1.5 hover:bg-varn-accent/10 disabled:opacity-50"
          >
            <RefreshCw size={18} className={refreshing ? "animate-spin" : ""} aria-hidden />
          </button>
        </div>
        {profileFailed && (
          <div
            role="alert"
            className="flex gap-2 rounded border border-varn-warning/40 bg-varn-warning/10 p-3 text-sm text-varn-warning"
          >
            <TriangleAlert size={18} className="shrink-0" aria-hidden />
            {t("creditBalancePage.profileError")}
          </div>
        )}
        <section className="rounded-lg border border-varn-light-border bg-varn-light-surface p-5 dark:border-varn-dark-border dark:bg-varn-dark-surface">
          <div className="text-sm text-varn-light-muted dark:text-varn-dark-muted">
            {t("creditBalancePage.currentBalance")}
          </div>
          <div data-testid="balance" data-tone={tone} className={"my-1 font-mono text-4xl font-bold " + toneText}>
            {formatCostPrecise(balance)}
          </div>
          <div className="h-2 w-full overflow-hidden rounded bg-varn-light-border dark:bg-varn-dark-border">
            <div
              data-testid="balance-bar"
              className={"h-full rounded transition-[width] duration-500 " + toneBg}
              style={{ width: barPercent(balance) + "%" }}
            />
          </div>
          <div
            className={
              "mt-2 flex items-center gap-2 text-sm " +
              (tone === "success" ? "text-varn-light-muted dark:text-varn-dark-muted" : toneText)
            }
          >
            {tone === "success" ? (
              <CircleCheck size={16} className="text-varn-success" aria-hidden />
            ) : (
              <TriangleAlert size={16} aria-hidden />
            )}
            <span data-testid="balance-status">{status}</span>
          </div>
        </section>
        {state === "critical" && (
          <section
            data-testid="balance-alert"
            data-tone={balance <= 0 ? "danger" : "warning"}
            className={
              "flex flex-col gap-3 rounded-lg border-2 p-4 " +
              (balance <= 0 ? "border-varn-danger bg-varn-danger/10" : "border-varn-warning bg-varn-warning/10")
            }
          >
            <div className="flex gap-3">
              <TriangleAlert
                size={32}
                className={balance <= 0 ? "text-varn-danger" : "text-varn-warning"}
                aria-hidden
              />
              <div>
                <h2 className="font-semibold">
                  {balance <= 0 ? t("creditBalancePage.emptyAlertTitle") : t("creditBalancePage.criticalAlertTitle")}
                </h2>
                <p className="text-sm">
                  {balance <= 0 ? t("creditBalancePage.emptyAlertBody") : t("creditBalancePage.criticalAlertBody")}
                </p>
              </div>
            </div>
            <button
              type="button"
              onClick={openBuy}
              className={
                "flex w-full items-center justify-center gap-2 rounded py-2 font-bold text-white " +
                (balance <= 0 ? "bg-varn-danger" : "bg-varn-warning")
              }
            >
              <Wallet size={16} aria-hidden />
              {t("creditBalancePage.buyNowCta")}
            </button>
          </section>
        )}
        {firstPurchaseAt === null && balance > 0 && (
          <p className="flex gap-2 rounded bg-varn-success/10 p-3 text-sm text-varn-success">
            <TriangleAlert size={16} className="shrink-0" aria-hidden />
            {fill(t("buyCredits.loseBonusWarning"), { amount: formatCostPrecise(balance) })}
          </p>
        )}
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            onClick={openBuy}
            className="flex items-center gap-2 rounded bg-varn-accent px-3 py-1.5 text-sm text-white"
          >
            <Wallet size={16} aria-hidden />
            {t("creditBalancePage.buyCredits")}
          </button>
          <button
            type="button"
            onClick={() => void openTolmarUserLink(TOLMAR_PATHS.dashboard)}
            className="flex items-center gap-2 rounded border border-varn-light-border px-3 py-1.5 text-sm dark:border-varn-dark-border"
          >
            <ExternalLink size={16} aria-hidden />
            {t("creditBalancePage.openDashboard")}
          </button>
          <RefundButton />
        </div>
        <AutoTopupSettings />
        <SavingsSplitCard variant="compact" />
        <section className="rounded-lg border border-varn-light-border p-4 dark:border-varn-dark-border">
          <div className="mb-2 flex items-center gap-2">
            <TrendingDown size={18} className="text-varn-accent" aria-hidden />
            <h2 className="font-semibold">{t("creditBalancePage.usageSummary")}</h2>
            <span className="ml-auto text-xs">
              {!history && historyFailed ? (
                <span className="text-varn-warning">{t("creditBalancePage.localCache")}</span>
              ) : !history && historyLoading ? (
                t("creditBalancePage.loadingUsage")
              ) : history ? (
                t("profile.lastSynced") + ": " + new Date(lastSyncedAt).toLocaleTimeString()
              ) : null}
            </span>
          </div>
          {!history && historyFailed && (
            <p className="mb-2 text-sm text-varn-warning">{t("creditBalancePage.usageError")}</p>
          )}
          {figures.requests > 0 ? (
            <div className="grid grid-cols-3 gap-3" data-testid="usage-figures">
              {[
                [t("creditBalancePage.totalSpent"), figures.spent === null ? dash : formatCostPrecise(figures.spent)],
                [
                  t("creditBalancePage.totalTokensUsed"),
                  figures.tokensUsed > 0 ? figures.tokensUsed.toLocaleString() : dash,
                ],
                [
                  t("creditBalancePage.avgCostPerChat"),
                  figures.avgPerChat === null ? dash : formatCostPrecise(figures.avgPerChat),
                ],
              ].map(([label, value]) => (
                <div key={label}>
                  <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{label}</div>
                  <div className="font-mono font-bold">{value}</div>
                </div>
              ))}
            </div>
          ) : (
            <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">
              {t("creditBalancePage.noUsageData")}
            </p>
          )}
        </section>
        <p className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
          {t("creditBalancePage.creditsExplain")}
        </p>
        <p className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("creditBalancePage.syncStatus")}</p>
      </div>
    </div>
  );
}
