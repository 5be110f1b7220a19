// The account's economy overview: balance, keys and savings, the last 30 days' charges, the
// savings tiles, the cost comparison, the environmental equivalents and the month's transactions.
import {
  Calendar,
  Cloud,
  Cpu,
  Droplets,
  LoaderCircle,
  Maximize,
  TrendingUp,
  TriangleAlert,
  Wallet,
  Zap,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { getBillingHistory, totalsDates, type BillingEntry, type UsageTotal } from "@/lib/analyticsService";
import { useBillingSettings } from "@/lib/billingSettings";
import { errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { getDashboardSnapshot, type DashboardSnapshot } from "@/lib/dashboardService";
import { useManualRefresh, useSyncFrequency } from "@/lib/refresh";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { chartTheme, SERIES, tooltipStyle } from "../chartTheme";
import { formatCompactNumber, formatImpactValue } from "../format";
import { CostBar, EnvCard, SavingsCard, StatCard } from "./cards";
import {
  balanceSubLine,
  exponentTick,
  lowBalanceAlert,
  subtitleOf,
  transactionRow,
  usageChartPoints,
} from "./dashboardFigures";

const ZERO: UsageTotal = {
  customerSavingsUsd: 0,
  grossSavingsUsd: 0,
  customerChargeUsd: 0,
  tokensUsed: 0,
  tokensSaved: 0,
  requestCount: 0,
  savingsPct: 0,
};

/** The snapshot, or the text of its failure. */
async function fetchSnapshot(): Promise<{ snapshot: DashboardSnapshot } | { error: string }> {
  try {
    return { snapshot: await getDashboardSnapshot() };
  } catch (e) {
    return { error: errorText(e) };
  }
}

const CARD =
  "rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface";

export function DashboardView() {
  const { t, language } = useTranslate();
  const { formatCostPrecise: money, isNok } = useCurrency();
  const balance = useSettingsStore((s) => s.creditBalance);
  const rate = useSettingsStore((s) => s.usdToNokRate);
  const firstPurchaseAt = useSettingsStore((s) => s.firstPurchaseAt);
  const apiMode = useSettingsStore((s) => s.apiMode);
  const useProxy = useSettingsStore((s) => s.useProxy);
  const userName = useSettingsStore((s) => s.userName);
  const theme = useSettingsStore((s) => s.theme);
  const syncFrequency = useSettingsStore((s) => s.syncFrequency);
  const billing = useBillingSettings();
  const [snapshot, setSnapshot] = useState<DashboardSnapshot | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [entries, setEntries] = useState<BillingEntry[]>([]);
  const [txFailed, setTxFailed] = useState(false);
  const live = useRef(true);

  const applySnapshot = useCallback((r: { snapshot: DashboardSnapshot } | { error: string }) => {
    if (!live.current) return;
    if ("snapshot" in r) setSnapshot(r.snapshot);
    else setError(r.error);
  }, []);

  const loadSnapshot = useCallback(async () => {
    setError("");
    applySnapshot(await fetchSnapshot());
  }, [applySnapshot]);

  useEffect(() => {
    live.current = true;
    const loadTransactions = async () => {
      try {
        const d = totalsDates();
        const h = await getBillingHistory(d.monthStart, d.today, 10);
        if (!live.current) return;
        if (!h) {
          setTxFailed(true);
          setEntries([]);
        } else {
          setTxFailed(false);
          setEntries((h.entries ?? []).slice(0, 10));
        }
      } catch {
        if (live.current) {
          setTxFailed(true);
          setEntries([]);
        }
      }
    };
    void Promise.all([fetchSnapshot().then(applySnapshot), loadTransactions()]).then(
      () => live.current && setLoading(false),
    );
    return () => {
      live.current = false;
    };
  }, [applySnapshot]);

  useSyncFrequency(syncFrequency, () => void loadSnapshot());
  useManualRefresh(() => void loadSnapshot());

  // the page is drawn at once with the figures' defaults; the chart's frame waits for the data
  const waiting = loading && !snapshot;

  const today = snapshot?.billing.today ?? ZERO;
  const month = snapshot?.billing.month ?? ZERO;
  const total = snapshot?.billing.total ?? ZERO;
  const daily30 = snapshot?.billing.daily30 ?? [];
  const env = snapshot?.environment ?? { energyKwh: 0, co2Kg: 0, waterLiters: 0, gpuHours: 0, datacenterAreaM2: 0 };
  const alert = lowBalanceAlert(apiMode, useProxy, balance, billing.lowBalanceCriticalUsd);
  const chart = chartTheme(theme);
  const without = month.customerChargeUsd + month.grossSavingsUsd;
  const withT = month.customerChargeUsd;
  const max = Math.max(without, withT, 0.000001);
  const envCards = [
    {
      icon: Zap,
      v: formatImpactValue(env.energyKwh, "kWh"),
      color: "bg-emerald-500/10 text-emerald-500",
      label: t("dashboard.energySaved"),
    },
    {
      icon: Cloud,
      v: formatImpactValue(env.co2Kg, "kg"),
      color: "bg-sky-500/10 text-sky-500",
      label: t("dashboard.co2Avoided"),
    },
    {
      icon: Droplets,
      v: formatImpactValue(env.waterLiters, "L"),
      color: "bg-cyan-500/10 text-cyan-500",
      label: t("dashboard.waterSaved"),
    },
    {
      icon: Cpu,
      v: formatImpactValue(env.gpuHours, "h"),
      color: "bg-violet-500/10 text-violet-500",
      label: t("dashboard.gpuHoursSaved"),
    },
    {
      icon: Maximize,
      v: formatImpactValue(env.datacenterAreaM2, "m²"),
      color: "bg-rose-500/10 text-rose-500",
      label: t("dashboard.datacenterArea"),
    },
  ];

  return (
    <div className="h-full overflow-y-auto p-6" data-vhx-screen="DashboardView">
      <h1 className="text-2xl font-bold uppercase">{t("dashboard.title")}</h1>
      <p className="mb-4 text-sm text-varn-light-muted dark:text-varn-dark-muted" data-testid="dashboard-subtitle">
        {subtitleOf(userName, snapshot?.plan ?? null, t("dashboard.employeeOne"), t("dashboard.employeeMany"))}
      </p>
      {error && (
        <div
          role="alert"
          className="mb-4 rounded border border-varn-warning/40 bg-varn-warning/10 p-3 text-sm text-varn-warning"
        >
          {t("dashboard.fetchError")} {error}
        </div>
      )}
      {alert && (
        <section
          data-testid="low-balance-alert"
          data-form={alert}
          className={
            "mb-4 flex flex-col gap-3 rounded-lg border p-4 " +
            (alert === "empty" ? "border-varn-danger bg-varn-danger/10" : "border-varn-warning bg-varn-warning/10")
          }
        >
          <div className="flex gap-3">
            <TriangleAlert className={alert === "empty" ? "text-varn-danger" : "text-varn-warning"} aria-hidden />
            <div>
              <h2 className="font-semibold">
                {alert === "empty" ? t("creditBalancePage.emptyAlertTitle") : t("creditBalancePage.criticalAlertTitle")}
              </h2>
              <p className="text-sm">
                {alert === "empty" ? t("creditBalancePage.emptyAlertBody") : t("creditBalancePage.criticalAlertBody")}
              </p>
            </div>
          </div>
          <button
            type="button"
            onClick={() => useSettingsStore.getState().setShowBuyCreditsModal(true, "lowBalance")}
            className={
              "flex w-full items-center justify-center gap-2 rounded py-2 font-bold text-white " +
              (alert === "empty" ? "bg-varn-danger" : "bg-varn-warning")
            }
          >
            <Wallet size={16} aria-hidden />
            {t("creditBalancePage.buyNowCta")}
          </button>
        </section>
      )}
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <StatCard
          label={t("dashboard.balance")}
          value={money(balance)}
          sub={balanceSubLine(balance, isNok, language, rate)}
          footnote={!firstPurchaseAt && balance > 0 ? t("dashboard.balanceFreeBonus") : null}
        />
        <StatCard
          label={t("dashboard.apiKeys")}
          value={snapshot?.apiKeyCount == null ? "—" : String(snapshot.apiKeyCount)}
          footnote={snapshot?.apiKeyCount == null ? t("dashboard.apiKeysHidden") : null}
        />
        <StatCard
          label={t("dashboard.savings")}
          value={month.savingsPct + "%"}
          footnote={t("dashboard.savingsThisMonth")}
        />
      </div>
      <div className="my-2 text-right">
        <button
          type="button"
          className="text-sm text-varn-accent hover:underline"
          onClick={() => useSettingsStore.getState().setShowBuyCreditsModal(true)}
        >
          {t("dashboard.buyCredits")}
        </button>
      </div>
      <section className={CARD + " mb-4"}>
        <h2 className="mb-2 flex items-center gap-2 font-semibold">
          <Calendar size={16} aria-hidden />
          {t("dashboard.usageLast30Days")}
        </h2>
        {waiting ? (
          <div data-testid="usage-chart-frame" className="flex items-center justify-center" style={{ height: 180 }}>
            <LoaderCircle className="animate-spin text-varn-accent" size={24} aria-hidden />
          </div>
        ) : daily30.length === 0 ? (
          <p className="py-8 text-center text-sm text-varn-light-muted dark:text-varn-dark-muted">
            {t("dashboard.noUsageYet")}
          </p>
        ) : (
          <div data-testid="usage-chart" style={{ width: "100%", height: 180 }}>
            <ResponsiveContainer width="100%" height={180}>
              <BarChart data={usageChartPoints(daily30)}>
                <CartesianGrid strokeDasharray="3 3" stroke={chart.grid} />
                <XAxis dataKey="date" tick={{ fontSize: 10, fill: chart.axis }} stroke={chart.axis} />
                <YAxis
                  tick={{ fontSize: 10, fill: chart.axis }}
                  stroke={chart.axis}
                  tickFormatter={exponentTick}
                  width={40}
                />
                <Tooltip {...tooltipStyle(chart)} formatter={(v) => ["$" + Number(v).toFixed(8), "USD"]} />
                <Bar dataKey="usd" fill={SERIES.green} radius={[2, 2, 0, 0]} isAnimationActive={false} />
              </BarChart>
            </ResponsiveContainer>
          </div>
        )}
      </section>
      <h2 className="mb-2 flex items-center gap-2 font-semibold text-varn-accent">
        <TrendingUp size={16} aria-hidden />
        {t("dashboard.yourSavingsSection")}
      </h2>
      <div className="mb-4 grid grid-cols-2 gap-3 lg:grid-cols-4">
        <SavingsCard
          label={t("dashboard.savedToday")}
          value={money(today.customerSavingsUsd)}
          trendPct={today.savingsPct || undefined}
        />
        <SavingsCard label={t("dashboard.savedThisMonth")} value={money(month.customerSavingsUsd)} />
        <SavingsCard label={t("dashboard.savedTotal")} value={money(total.customerSavingsUsd)} />
        <SavingsCard label={t("dashboard.tokensThisMonth")} value={formatCompactNumber(month.tokensUsed)} color="" />
      </div>
      <section className={CARD + " mb-4"}>
        <h2 className="mb-2 font-semibold">{t("dashboard.costComparison")}</h2>
        <CostBar
          label={t("dashboard.withoutTolmar")}
          value={without}
          max={max}
          formatCostPrecise={money}
          perMonthShort={t("dashboard.perMonthShort")}
          color="bg-gradient-to-r from-red-500 to-red-700"
        />
        <CostBar
          label={t("dashboard.withTolmar")}
          value={withT}
          max={max}
          formatCostPrecise={money}
          perMonthShort={t("dashboard.perMonthShort")}
          color="bg-gradient-to-r from-emerald-500 to-emerald-700"
          savingsPct={month.savingsPct}
        />
      </section>
      <h2 className="mb-2 font-semibold">{t("dashboard.environmentImpact")}</h2>
      <div className="mb-4 grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-5">
        {envCards.map((c) => (
          <EnvCard key={c.label} icon={c.icon} value={c.v.value} unit={c.v.unit} label={c.label} color={c.color} />
        ))}
      </div>
      <section className={CARD + " mb-4"}>
        <h2 className="mb-2 font-semibold">{t("dashboard.spendOverview")}</h2>
        <div className="grid grid-cols-2 gap-4 text-sm">
          <div className="flex justify-between">
            <span>
              {t("dashboard.tokensToday")}: {formatCompactNumber(today.tokensUsed) + " tokens"}
            </span>
            <span className="text-varn-accent">{money(today.customerSavingsUsd)}</span>
          </div>
          <div className="flex justify-between">
            <span>
              {t("dashboard.thisMonth")}:{" "}
              {formatCompactNumber(month.tokensUsed) +
                " tokens · " +
                month.savingsPct +
                "% " +
                t("dashboard.savedSuffix")}
            </span>
            <span className="text-varn-success">
              {money(month.customerSavingsUsd) + " " + t("dashboard.savedSuffix")}
            </span>
          </div>
        </div>
      </section>
      <section className={CARD}>
        <h2 className="mb-2 font-semibold">{t("dashboard.recentTransactions")}</h2>
        {txFailed ? (
          <p className="text-sm text-varn-warning">{t("dashboard.transactionsFetchError")}</p>
        ) : entries.length === 0 ? (
          <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("dashboard.noTransactions")}</p>
        ) : (
          <table className="w-full text-sm" data-testid="transactions">
            <thead className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
              <tr>
                <th className="text-left">{t("dashboard.txTime")}</th>
                <th className="text-left">{t("dashboard.txApp")}</th>
                <th className="text-left">{t("dashboard.txModel")}</th>
                <th className="text-right">{t("dashboard.txTokens")}</th>
                <th className="text-right">{t("dashboard.txCompr")}</th>
                <th className="text-right">{t("dashboard.txCharge")}</th>
              </tr>
            </thead>
            <tbody>
              {entries.map(transactionRow).map((r, i) => (
                <tr key={i}>
                  <td className="font-mono">{r.time}</td>
                  <td>{r.app}</td>
                  <td>{r.model}</td>
                  <td className="text-right font-mono">{r.tokens}</td>
                  <td className="text-right font-mono text-varn-accent">{r.compression}</td>
                  <td className="text-right font-mono">{money(r.chargeUsd)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
    </div>
  );
}
