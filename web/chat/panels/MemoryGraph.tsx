// The gateway's memory use per turn, drawn flat when the context costs the same at every turn. The
// chart and its library are a module of their own, loaded once a conversation has two points.
import { lazy, Suspense } from "react";
import { useChatStore } from "@/store/chatStore";
import { useTranslate } from "@/shell/useTranslate";

const MemoryChart = lazy(async () => ({ default: (await import("./MemoryChart")).MemoryChart }));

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
      <Suspense fallback={null}>
        <MemoryChart points={points} mean={mean} />
      </Suspense>
    </div>
  );
}
