// The memory graph's chart: one line of the points and the dashed line of their mean.
import { Line, LineChart, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type { MemoryPoint } from "@/store/chatStore";

const TOOLTIP_STYLE = {
  fontSize: 10,
  color: "var(--color-varn-dark-text, #e6edf3)",
  backgroundColor: "var(--color-varn-dark-surface, #161b22)",
  border: "1px solid var(--color-varn-dark-border, #21262d)",
  borderRadius: 6,
};

export function MemoryChart({ points, mean }: { points: MemoryPoint[]; mean: number }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      {/* a picture beside its label, not a control: no stop of the Tab key */}
      <LineChart data={points} margin={{ top: 14, left: 16, right: 16, bottom: 4 }} accessibilityLayer={false}>
        <XAxis dataKey="turn" hide />
        <YAxis hide domain={["auto", "auto"]} />
        <Tooltip
          contentStyle={TOOLTIP_STYLE}
          itemStyle={{ color: TOOLTIP_STYLE.color }}
          labelFormatter={() => ""}
          formatter={(value) => [`${String(value)} bytes`, "Memory"]}
          isAnimationActive={false}
        />
        <Line type="monotone" dataKey="memory" stroke="#00b4d8" strokeWidth={2} dot={false} isAnimationActive={false} />
        <ReferenceLine y={mean} stroke="#3fb950" strokeWidth={1} strokeDasharray="4 4" />
      </LineChart>
    </ResponsiveContainer>
  );
}
