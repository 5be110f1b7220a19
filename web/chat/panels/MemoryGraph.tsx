// The gateway's memory use per turn, drawn flat when the context costs the same at every turn.
import { Line, LineChart, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { useChatStore } from "@/store/chatStore";
import { useTranslate } from "@/shell/useTranslate";

const TOOLTIP_STYLE = {
  fontSize: 10,
  color: "var(--color-varn-dark-text, #e6edf3)",
  backgroundColor: "var(--color-varn-dark-surface, #161b22)",
  border: "1px solid var(--color-varn-dark-border, #21262d)",
  borderRadius: 6,
};

/** The mean of the points' memory figures; NaN without points. */
export function meanMemory(points: readonly { memory: number }[]): number {
  if (points.length === 0) return NaN;
  return points.reduce((sum, p) => sum + p.memory, 0) / points.length;
}

export function MemoryGraph() {
  const { t } = useTranslate();
  const points = useChatStore((s) => s.memoryPoints);
  const mean = meanMemory(points);
  if (points.length < 2 || !Number.isFinite(mean)) return null;
  return (
    <div
      data-testid="memory-graph"
      className="relative h-20 w-full border-t border-varn-light-border dark:border-varn-dark-border"
    >
      <span className="absolute top-0.5 left-2 z-10 text-[10px] text-varn-light-muted dark:text-varn-dark-muted">
        {t("chat.memoryGraphLabel")}
      </span>
      <ResponsiveContainer width="100%" height="100%">
        <LineChart data={points} margin={{ top: 14, left: 16, right: 16, bottom: 4 }}>
          <XAxis dataKey="turn" hide />
          <YAxis hide domain={["auto", "auto"]} />
          <Tooltip
            contentStyle={TOOLTIP_STYLE}
            itemStyle={{ color: TOOLTIP_STYLE.color }}
            labelFormatter={() => ""}
            formatter={(value) => [`${String(value)} bytes`, "Memory"]}
            isAnimationActive={false}
          />
          <Line
            type="monotone"
            dataKey="memory"
            stroke="#00b4d8"
            strokeWidth={2}
            dot={false}
            isAnimationActive={false}
          />
          <ReferenceLine y={mean} stroke="#3fb950" strokeWidth={1} strokeDasharray="4 4" />
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
