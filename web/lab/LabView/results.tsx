// What a finished run shows below its log: the chart, the metrics, and the test's last stored runs.
import { CircleCheck, CircleX, Clock, History } from "lucide-react";
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { useTranslate } from "@/shell/useTranslate";
import { chartTheme, formatMetricValue, pivotChart, seconds, seriesColor } from "../labFormat";
import { type LabRunSummary } from "../labTestService";
import type { LabRunResult } from "../types";
import { muted } from "./ui";

/** The run's chart: one line per series. */
export function RunChart({
  chart,
  colors,
}: {
  chart: ReturnType<typeof pivotChart>;
  colors: ReturnType<typeof chartTheme>;
}) {
  const { t } = useTranslate();
  return (
    <section>
      <h2 className="mb-2 text-sm font-semibold">{t("lab.chartLabel")}</h2>
      <div style={{ width: "100%", height: 220 }}>
        <ResponsiveContainer width="100%" height={220}>
          <LineChart data={chart.rows}>
            <CartesianGrid strokeDasharray="3 3" stroke={colors.grid} />
            <XAxis dataKey="x" stroke={colors.axis} tick={{ fontSize: 11 }} />
            <YAxis stroke={colors.axis} tick={{ fontSize: 11 }} />
            <Tooltip
              contentStyle={{
                fontSize: 11,
                background: colors.tooltipBg,
                border: `1px solid ${colors.grid}`,
                borderRadius: 6,
                color: colors.tooltipText,
              }}
            />
            <Legend wrapperStyle={{ fontSize: 11 }} />
            {chart.series.map((s, i) => (
              <Line key={s} type="monotone" dataKey={s} stroke={seriesColor(s, i)} strokeWidth={2} dot={false} />
            ))}
          </LineChart>
        </ResponsiveContainer>
      </div>
    </section>
  );
}

/** The run's metrics, each with its unit in the screen's figures. */
export function RunMetrics({ metrics, locale }: { metrics: NonNullable<LabRunResult["metrics"]>; locale: string }) {
  const { t } = useTranslate();
  return (
    <section>
      <h2 className="mb-2 text-sm font-semibold">{t("lab.metricsLabel")}</h2>
      <dl className="grid gap-x-6 gap-y-1 text-sm sm:grid-cols-2" data-testid="lab-metrics">
        {metrics.map((m, i) => (
          <div key={i} className="flex justify-between gap-2">
            <dt className={`truncate ${muted}`}>{m.name}</dt>
            <dd className="font-mono">{formatMetricValue(m.value, m.unit, locale)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

/** The test's last stored runs, newest first. */
export function RunHistory({ history, locale }: { history: LabRunSummary[]; locale: string }) {
  const { t } = useTranslate();
  return (
    <section>
      <h2 className="mb-2 flex items-center gap-2 text-sm font-semibold">
        <History size={16} aria-hidden />
        {t("lab.historyTitle")}
      </h2>
      {history.length === 0 ? (
        <p className={`text-sm italic ${muted}`}>{t("lab.historyEmpty")}</p>
      ) : (
        <ul className="flex flex-col gap-1 text-sm" data-testid="lab-history">
          {history.map((h) => (
            <li key={h.id} className="flex items-center gap-2">
              {h.ok ? (
                <CircleCheck size={14} className="shrink-0 text-varn-success" aria-label={t("lab.statusOk")} />
              ) : (
                <CircleX size={14} className="shrink-0 text-varn-danger" aria-label={t("lab.statusFailed")} />
              )}
              <span className="shrink-0">{new Date(h.runAt).toLocaleString(locale)}</span>
              {h.durationMs !== null && (
                <span className={`flex shrink-0 items-center gap-1 ${muted}`}>
                  <Clock size={12} aria-hidden />
                  {seconds(h.durationMs)}
                </span>
              )}
              <span className={`truncate font-mono text-xs ${muted}`}>{h.preview}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
