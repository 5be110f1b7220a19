// The dashboard's presentational cards.
import { ArrowDownRight, ArrowUpRight, type LucideIcon } from "lucide-react";

const BOX =
  "rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface";
const MUTED = "text-varn-light-muted dark:text-varn-dark-muted";

export function StatCard({
  label,
  value,
  sub,
  footnote,
}: {
  label: string;
  value: string;
  sub?: string | null;
  footnote?: string | null;
}) {
  return (
    <div className={BOX}>
      <div className={"text-xs uppercase " + MUTED}>{label}</div>
      <div className="mt-1 font-mono text-2xl font-bold text-varn-accent">{value}</div>
      {sub && <div className={"font-mono text-xs " + MUTED}>{sub}</div>}
      {footnote && <div className={"mt-1 text-xs " + MUTED}>{footnote}</div>}
    </div>
  );
}

export function SavingsCard({
  label,
  value,
  sub,
  trendPct,
  color = "text-varn-success",
}: {
  label: string;
  value: string;
  sub?: string;
  trendPct?: number;
  color?: string;
}) {
  return (
    <div className={BOX}>
      <div className={"font-mono text-xl font-bold " + color}>{value}</div>
      {trendPct !== undefined && trendPct !== 0 && (
        <div
          className={"flex items-center gap-1 text-xs " + (trendPct >= 0 ? "text-varn-success" : "text-varn-danger")}
        >
          {trendPct >= 0 ? <ArrowUpRight size={14} aria-hidden /> : <ArrowDownRight size={14} aria-hidden />}
          {Math.abs(trendPct).toFixed(0)}%
        </div>
      )}
      <div className={"text-xs " + MUTED}>{label}</div>
      {sub && <div className={"text-xs " + MUTED}>{sub}</div>}
    </div>
  );
}

export function EnvCard({
  icon: Icon,
  value,
  unit,
  label,
  color,
}: {
  icon: LucideIcon;
  value: string;
  unit: string;
  label: string;
  color: string;
}) {
  return (
    <div className={"rounded-lg p-3 " + color}>
      <Icon size={18} aria-hidden />
      <div className="mt-1 flex items-baseline gap-1">
        <span className="text-lg font-bold">{value}</span>
        <span className="text-xs">{unit}</span>
      </div>
      <div className="text-xs opacity-80">{label}</div>
    </div>
  );
}

/** The bar's width in per cent: at least 2, the value's share of max (0 when max is not above 0). */
export const costBarWidth = (value: number, max: number): number => Math.max(2, (max > 0 ? value / max : 0) * 100);

export function CostBar({
  label,
  value,
  max,
  formatCostPrecise,
  perMonthShort,
  color,
  savingsPct,
}: {
  label: string;
  value: number;
  max: number;
  formatCostPrecise(usd: number): string;
  perMonthShort: string;
  color: string;
  savingsPct?: number;
}) {
  return (
    <div className="mb-3">
      <div className="mb-1 text-sm">{label}</div>
      <div className="flex items-center gap-2">
        <div className="relative h-7 flex-1 overflow-hidden rounded bg-varn-light-border dark:bg-varn-dark-border">
          <div
            className={"h-full rounded transition-[width] duration-300 " + color}
            style={{ width: costBarWidth(value, max) + "%" }}
          />
          <span className="absolute inset-0 flex items-center px-2 font-mono text-xs text-white">
            {formatCostPrecise(value) + "/" + perMonthShort}
          </span>
        </div>
        {savingsPct !== undefined && savingsPct > 0 && (
          <span className="text-sm font-semibold text-varn-success">{"-" + savingsPct.toFixed(0) + "%"}</span>
        )}
      </div>
    </div>
  );
}
