// The colour of the title bar's balance: danger below the critical threshold, warning below the
// warning threshold, success otherwise. The figure compared is the total available when it is
// above zero, else the credit balance.
export type BalanceTone = "danger" | "warning" | "success";

export function balanceTone(
  creditBalance: number,
  totalAvailableUsd: number,
  criticalUsd: number | null,
  warnUsd: number | null,
): BalanceTone {
  const a = totalAvailableUsd > 0 ? totalAvailableUsd : creditBalance;
  if (criticalUsd !== null && a >= 0 && a < criticalUsd) return "danger";
  if (criticalUsd !== null && warnUsd !== null && a >= criticalUsd && a < warnUsd) return "warning";
  return "success";
}

export const BALANCE_TONE_CLASS: Record<BalanceTone, string> = {
  danger: "text-varn-danger",
  warning: "text-varn-warning",
  success: "text-varn-success",
};
