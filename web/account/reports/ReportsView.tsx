// The reports hub: one card for each of the five reports.
import { BarChart3, FileSpreadsheet, Layers, Leaf, Zap } from "lucide-react";
import { useTranslate } from "@/shell/useTranslate";
import { ReportCard } from "./ReportCard";

const CARDS = [
  { icon: Leaf, family: "klima", to: "/reports/klima" },
  { icon: BarChart3, family: "total", to: "/reports/total" },
  { icon: Layers, family: "models", to: "/reports/models" },
  { icon: Zap, family: "orvek", to: "/reports/orvek" },
  { icon: FileSpreadsheet, family: "compliance", to: "/reports/compliance" },
] as const;

export function ReportsView() {
  const { t } = useTranslate();
  return (
    <div className="h-full overflow-y-auto custom-scrollbar" data-vhx-screen="ReportsView">
      <div className="mx-auto flex max-w-[56rem] flex-col gap-5 p-6">
        <div>
          <h1 className="text-2xl font-bold uppercase tracking-wider">{t("reports.hubTitle")}</h1>
          <p className="mt-1 text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("reports.hubSubtitle")}</p>
        </div>
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
          {CARDS.map((c) => (
            <ReportCard
              key={c.to}
              icon={c.icon}
              title={t(`reports.${c.family}.title`)}
              description={t(`reports.${c.family}.description`)}
              to={c.to}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
