// The fixed explainer of the 60/40 savings split: "compact" on the welcome and balance screens,
// "full" (the default) on the green-AI screen.
import { ShieldCheck, Sparkles } from "lucide-react";
import { useTranslate } from "@/shell/useTranslate";

export interface SavingsSplitCardProps {
  variant?: "compact" | "full";
  className?: string;
}

export function SavingsSplitCard({ variant = "full", className = "" }: SavingsSplitCardProps) {
  const { t } = useTranslate();
  if (variant === "compact")
    return (
      <section
        data-variant="compact"
        className={"rounded-lg border border-varn-success/30 bg-varn-success/5 p-3 " + className}
      >
        <div className="mb-1 flex items-center gap-2">
          <ShieldCheck size={16} className="text-varn-success" aria-hidden />
          <h3 className="text-sm font-semibold">{t("honestSplit.heading")}</h3>
          <span className="ml-auto text-xs text-varn-success italic">{t("honestSplit.tagline")}</span>
        </div>
        <p className="mb-1 text-sm">{t("honestSplit.body")}</p>
        <p className="mb-1 text-sm font-bold">
          {t("honestSplit.promise1")} {t("honestSplit.promise2")}
        </p>
        <p className="text-xs text-varn-light-muted italic dark:text-varn-dark-muted">
          {t("honestSplit.firstTurnNote")}
        </p>
      </section>
    );
  return (
    <section
      data-variant="full"
      className={
        "rounded-xl border border-varn-success/30 bg-gradient-to-br from-varn-success/10 via-transparent to-varn-accent/10 p-6 " +
        className
      }
    >
      <div className="mb-1 flex items-center gap-3">
        <ShieldCheck size={28} className="text-varn-success" aria-hidden />
        <h3 className="text-xl font-semibold">{t("honestSplit.heading")}</h3>
      </div>
      <p className="mb-3 text-varn-success italic">{t("honestSplit.tagline")}</p>
      <p className="mb-3">{t("honestSplit.body")}</p>
      <div className="mb-3 flex flex-wrap gap-2">
        {[t("honestSplit.promise1"), t("honestSplit.promise2")].map((p) => (
          <span key={p} className="flex items-center gap-2 rounded-full bg-varn-success/15 px-3 py-1 text-sm font-bold">
            <span className="h-2 w-2 rounded-full bg-varn-success" aria-hidden />
            {p}
          </span>
        ))}
      </div>
      <p className="mb-3 text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("honestSplit.firstTurnNote")}</p>
      <div className="rounded-lg border border-varn-light-border bg-varn-light-bg p-3 dark:border-varn-dark-border dark:bg-varn-dark-bg">
        <div className="mb-1 flex items-center gap-2 text-xs font-semibold uppercase">
          <Sparkles size={14} className="text-varn-accent" aria-hidden />
          {t("honestSplit.exampleTitle")}
        </div>
        <p className="text-sm">{t("honestSplit.exampleBody")}</p>
      </div>
    </section>
  );
}
