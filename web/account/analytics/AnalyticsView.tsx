// Token analytics: spent and saved over a period, the scaling proof, compression over time and
// the most active conversations.
import { useEffect, useMemo, useState } from "react";
import { Bar, BarChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { getBillingHistory, type BillingHistory } from "@/lib/analyticsService";
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { chartTheme, SERIES, tooltipStyle } from "../chartTheme";
import {
  analyticsFigures,
  compressionPoints,
  periodMessages,
  periodWindow,
  topConversations,
  type PeriodKey,
} from "./analyticsFigures";
import { ScalingProofChart } from "./ScalingProofChart";

const CARD =
  "rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface";
const MUTED = "text-varn-light-muted dark:text-varn-dark-muted";

function warnDrift(history: BillingHistory | null, localSaved: number, f: ReturnType<typeof analyticsFigures>) {
  const integ = history?.summary.integrity;
  if (integ?.sum_ok === false) console.warn("[analytics] billing sum drift:", integ.sum_drift_usd ?? "unknown");
  if (integ?.tokens_ok === false) console.warn("[analytics] billing token counts drift from the server");
  if (history && history.summary.totalTokensSaved === 0 && localSaved > 0)
    console.warn("[analytics] server reports 0 tokens saved; using the local sum", localSaved);
  const drift = Math.abs(f.customerSavings + f.makerShare - f.grossSavings);
  if (f.grossSavings > 0 && drift > 0.01)
    console.warn(
      `[analytics] savings split drift: customer ${f.customerSavings.toFixed(6)} + maker ${f.makerShare.toFixed(6)} vs gross ${f.grossSavings.toFixed(6)} (drift ${drift.toFixed(6)})`,
    );
}

export function AnalyticsView() {
  const { t } = useTranslate();
  const { formatCostPrecise: money } = useCurrency();
  const theme = useSettingsStore((s) => s.theme);
  const messages = useChatStore((s) => s.messages);
  const conversations = useChatStore((s) => s.conversations);
  const memoryPoints = useChatStore((s) => s.memoryPoints);
  const [period, setPeriod] = useState<PeriodKey>("all");
  // the answer of the newest load: while its period is not the chosen one, a load runs
  const [answer, setAnswer] = useState<{
    period: PeriodKey;
    history: BillingHistory | null;
    failed: boolean;
    at: string;
  } | null>(null);

  useEffect(() => {
    let live = true;
    const { from, to } = periodWindow(period);
    const settle = (h: BillingHistory | null) => {
      if (!live) return;
      setAnswer({ period, history: h, failed: h === null, at: h ? new Date().toISOString() : "" });
    };
    getBillingHistory(from, to, 500).then(settle, () => settle(null));
    return () => {
      // a later period or leaving the screen drops this answer
      live = false;
    };
  }, [period]);

  const history = answer?.history ?? null;
  const syncing = answer?.period !== period;
  const fetchFailed = !syncing && answer.failed;
  const [lastSynced, setLastSynced] = useState("");
  if (answer?.at && answer.at !== lastSynced) setLastSynced(answer.at);

  const local = useMemo(() => periodMessages(messages, period), [messages, period]);
  const figures = useMemo(() => analyticsFigures(history, local), [history, local]);
  useEffect(
    () =>
      warnDrift(
        history,
        local.reduce((s, m) => s + (m.tokensSaved ?? 0), 0),
        figures,
      ),
    [history, local, figures],
  );
  const compression = useMemo(() => compressionPoints(local, period, memoryPoints), [local, period, memoryPoints]);
  const top = useMemo(() => topConversations(conversations, local), [conversations, local]);
  const chart = chartTheme(theme);
  const integ = history?.summary.integrity;

  return (
    <div className="h-full overflow-y-auto p-6" data-vhx-screen="AnalyticsView">
      <div className="mb-3 flex items-center justify-between">
        <h1 className="text-2xl font-bold">{t("analytics.title")}</h1>
        <span className={"text-xs " + MUTED}>
          {syncing ? (
            <span className="flex items-center gap-2">
              <span className="h-2 w-2 animate-pulse rounded-full bg-varn-accent" />
              {t("analytics.syncing")}
            </span>
          ) : history && lastSynced ? (
            t("profile.lastSynced") + ": " + new Date(lastSynced).toLocaleTimeString()
          ) : null}
        </span>
      </div>
      {fetchFailed && !history && (
        <p
          role="alert"
          className="mb-3 rounded border border-varn-warning/40 bg-varn-warning/10 p-3 text-sm text-varn-warning"
        >
          {t("analytics.fetchError")}
        </p>
      )}
      {integ && (integ.sum_ok === false || integ.tokens_ok === false) && (
        <p className="mb-3 rounded border border-varn-warning/40 bg-varn-warning/10 p-3 text-sm text-varn-warning">
          {"⚠ " + t("analytics.integrityWarning")}
          {integ.sum_ok === false && " " + t("analytics.integritySumDrift")}
          {integ.tokens_ok === false && " · " + t("analytics.integrityTokenDrift")}
        </p>
      )}
      <div className="mb-4 flex gap-2" role="group">
        {(["7d", "30d", "all"] as const).map((p) => (
          <button
            key={p}
            type="button"
            aria-pressed={period === p}
            onClick={() => setPeriod(p)}
            className={
              "rounded-full px-3 py-1 text-sm " +
              (period === p
                ? "bg-varn-accent text-white"
                : "border border-varn-light-border dark:border-varn-dark-border")
            }
          >
            {t(p === "7d" ? "analytics.period7d" : p === "30d" ? "analytics.period30d" : "analytics.periodAll")}
          </button>
        ))}
      </div>
      <ScalingProofChart />
      <div className="mb-3 grid grid-cols-1 gap-3 md:grid-cols-3">
        {[
          [t("analytics.totalSpent"), money(figures.spent), "text-varn-accent", t("analytics.totalSpentNote")],
          [
            t("analytics.yourSavingsTitle"),
            money(figures.customerSavings),
            "text-varn-success",
            t("analytics.yourSavingsNote"),
          ],
          [
            t("analytics.tolmarShareTitle"),
            money(figures.makerShare),
            "text-varn-warning",
            t("analytics.tolmarShareNote"),
          ],
        ].map(([label, value, colour, note]) => (
          <div key={label} className={CARD}>
            <div className={"text-xs " + MUTED}>{label}</div>
            <div className={"font-mono text-2xl font-bold " + colour}>{value}</div>
            <div className={"text-xs " + MUTED}>{note}</div>
          </div>
        ))}
      </div>
      <div className="mb-4 grid grid-cols-1 gap-3 md:grid-cols-3">
        <div className={CARD}>
          <div className={"text-xs " + MUTED}>{t("analytics.totalTokensSaved")}</div>
          <div className="font-mono text-lg font-bold text-varn-success">{figures.tokensSaved.toLocaleString()}</div>
        </div>
        <div className={CARD}>
          <div className={"text-xs " + MUTED}>{t("analytics.grossSavings")}</div>
          <div className="font-mono text-lg font-bold text-varn-success">{money(figures.grossSavings)}</div>
          <div className={"text-xs " + MUTED}>{t("analytics.grossSavingsNote")}</div>
        </div>
        <div className={CARD}>
          <div className={"text-xs " + MUTED}>{t("analytics.avgRecallPerTurn")}</div>
          <div className="font-mono text-lg font-bold text-varn-accent">{figures.avgRecall}</div>
        </div>
      </div>
      <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
        <section className={CARD}>
          <h2 className="mb-2 font-semibold">{t("analytics.compressionOverTime")}</h2>
          {compression.length < 2 ? (
            <div className={"flex h-[200px] items-center justify-center text-sm " + MUTED}>
              {t("analytics.needMoreData")}
            </div>
          ) : (
            <ResponsiveContainer width="100%" height={200}>
              <LineChart data={compression}>
                <CartesianGrid strokeDasharray="3 3" stroke={chart.grid} />
                <XAxis
                  dataKey="turn"
                  stroke={chart.axis}
                  tick={{ fontSize: 11, fill: chart.axis }}
                  label={{ value: "Turn", position: "insideBottomRight", offset: -5, fontSize: 10, fill: chart.axis }}
                />
                <YAxis
                  stroke={chart.axis}
                  tick={{ fontSize: 11, fill: chart.axis }}
                  label={{ value: "%", position: "insideTopLeft", offset: -5, fontSize: 10, fill: chart.axis }}
                />
                <Tooltip {...tooltipStyle(chart)} />
                <Line
                  dataKey="ratio"
                  name={t("analytics.compressionOverTime")}
                  stroke={SERIES.accent}
                  strokeWidth={2}
                  dot={false}
                  isAnimationActive={false}
                />
              </LineChart>
            </ResponsiveContainer>
          )}
        </section>
        <section className={CARD}>
          <h2 className="mb-2 font-semibold">{t("analytics.topConversations")}</h2>
          {top.length === 0 ? (
            <div className={"flex h-[200px] items-center justify-center text-sm " + MUTED}>
              {t("analytics.needMoreData")}
            </div>
          ) : (
            <ResponsiveContainer width="100%" height={200}>
              <BarChart data={top}>
                <CartesianGrid strokeDasharray="3 3" stroke={chart.grid} />
                <XAxis
                  dataKey="name"
                  stroke={chart.axis}
                  tick={{ fontSize: 10, fill: chart.axis }}
                  interval={0}
                  angle={-15}
                  textAnchor="end"
                  height={45}
                />
                <YAxis stroke={chart.axis} tick={{ fontSize: 11, fill: chart.axis }} allowDecimals={false} />
                <Tooltip
                  {...tooltipStyle(chart)}
                  labelFormatter={(name) => top.find((b) => b.name === name)?.fullTitle ?? String(name)}
                />
                <Bar
                  dataKey="messages"
                  name={t("analytics.messages")}
                  fill={SERIES.accent}
                  radius={[4, 4, 0, 0]}
                  isAnimationActive={false}
                />
              </BarChart>
            </ResponsiveContainer>
          )}
        </section>
      </div>
    </div>
  );
}
