// The context size of each answer since the window opened, against a context that keeps growing.
import { useMemo } from "react";
import {
  CartesianGrid,
  ComposedChart,
  Legend,
  Line,
  ReferenceLine,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { chartTheme, SERIES, tooltipStyle } from "../chartTheme";
import { fill } from "../format";
import { scalingProof, type ScalingResult } from "./analyticsFigures";
import { WelcomePromptCard } from "./WelcomePromptCard";

// whether the plateau line stands right of the middle of the turns shown
const plateauInRightHalf = ({ chartData, plateauTurn }: ScalingResult): boolean => {
  if (plateauTurn === null || chartData.length === 0) return false;
  const first = chartData[0].turn;
  const last = chartData[chartData.length - 1].turn;
  return plateauTurn - first > (last - first) / 2;
};

export const kTick = (v: number): string => (v >= 1000 ? (v / 1000).toFixed(0) + "k" : String(v));

export function ScalingProofChart() {
  const { t } = useTranslate();
  const points = useChatStore((s) => s.memoryPoints);
  const theme = useSettingsStore((s) => s.theme);
  const result = useMemo(() => scalingProof(points), [points]);
  const chart = chartTheme(theme, "#ffffff");
  const names: Record<string, string> = { yours: t("scalingProof.yourLine"), without: t("scalingProof.withoutLine") };
  return (
    <section className="mb-4 rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface">
      <div className="flex items-start justify-between">
        <div>
          <h2 className="font-semibold">{t("scalingProof.title")}</h2>
          <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("scalingProof.subtitle")}</p>
        </div>
        {result.hasData && result.savingsPercent > 0 && (
          <div className="text-right">
            <div className="text-3xl font-bold text-varn-success" data-testid="scaling-headline">
              {result.savingsPercent}%
            </div>
            <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
              {t("scalingProof.compareLabel")}
            </div>
          </div>
        )}
      </div>
      {result.hasData ? (
        <div data-testid="scaling-chart" style={{ width: "100%", height: 240 }}>
          <ResponsiveContainer width="100%" height={240}>
            <ComposedChart data={result.chartData} margin={{ top: 10, right: 20, bottom: 30, left: 40 }}>
              <CartesianGrid strokeDasharray="3 3" stroke={chart.grid} />
              <XAxis
                dataKey="turn"
                stroke={chart.axis}
                tick={{ fill: chart.axis, fontSize: 11 }}
                label={{
                  value: t("scalingProof.turnAxis"),
                  position: "insideBottom",
                  offset: -18,
                  fontSize: 11,
                  fill: chart.axis,
                }}
              />
              <YAxis
                stroke={chart.axis}
                tick={{ fill: chart.axis, fontSize: 11 }}
                tickFormatter={kTick}
                // room above the highest line for the plateau label at the top of the plot
                domain={[0, (max: number) => Math.ceil(max * 1.2)]}
                label={{
                  value: t("scalingProof.memoryAxis"),
                  angle: -90,
                  position: "insideLeft",
                  style: { textAnchor: "middle" },
                  fontSize: 11,
                  fill: chart.axis,
                }}
              />
              <Tooltip
                {...tooltipStyle(chart)}
                formatter={(v, name) => [Number(v).toLocaleString(), names[String(name)] ?? String(name)]}
                labelFormatter={(turn) => t("scalingProof.turnAxis") + ": " + String(turn)}
              />
              <Legend
                verticalAlign="top"
                height={28}
                iconType="line"
                wrapperStyle={{ fontSize: 11 }}
                formatter={(v) => names[String(v)] ?? String(v)}
              />
              <Line
                dataKey="without"
                type="monotone"
                stroke={SERIES.red}
                strokeWidth={2}
                strokeDasharray="5 4"
                dot={false}
                isAnimationActive={false}
              />
              <Line
                dataKey="yours"
                type="monotone"
                stroke={SERIES.accent}
                strokeWidth={2.5}
                dot={{ r: 3, fill: SERIES.accent }}
                isAnimationActive={false}
              />
              {result.plateauTurn !== null && (
                <ReferenceLine
                  x={result.plateauTurn}
                  stroke={SERIES.green}
                  strokeDasharray="2 2"
                  className="plateau-line"
                  label={{
                    value: fill(t("scalingProof.plateauReached"), { n: result.plateauTurn }),
                    // at the line's top, on the side with room, so a plateau near the right edge
                    // keeps its whole label inside the plot (on a line, a box of no width, the
                    // "right" positions end the text at the line, the "left" ones begin it there)
                    position: plateauInRightHalf(result) ? "insideTopRight" : "insideTopLeft",
                    fontSize: 10,
                    fill: SERIES.green,
                  }}
                />
              )}
            </ComposedChart>
          </ResponsiveContainer>
        </div>
      ) : (
        <div className="flex h-60 items-center justify-center">
          <WelcomePromptCard />
        </div>
      )}
    </section>
  );
}
