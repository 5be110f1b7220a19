// The account's environmental savings beside the model picker: energy, water, CO2 and compute.
import { useCallback, useEffect, useState } from "react";
import { Cpu, Droplets, Leaf, Zap, type LucideIcon } from "lucide-react";
import { getDashboardSnapshot } from "@/lib/dashboardService";
import { useManualRefresh, useSyncFrequency } from "@/lib/refresh";
import { useSettingsStore } from "@/store/settingsStore";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useReloadAfterMessages } from "../useReloadAfterMessages";

interface Figures {
  energyKwh: number;
  co2Kg: number;
  waterLiters: number;
  gpuHours: number;
}

const ROWS: {
  label: TranslationKey;
  unit: TranslationKey;
  icon: LucideIcon;
  colour: string;
  value(f: Figures): string;
}[] = [
  {
    label: "chat.envEnergy",
    unit: "chat.envKwh",
    icon: Zap,
    colour: "text-yellow-500",
    value: (f) => f.energyKwh.toFixed(3),
  },
  {
    label: "chat.envWater",
    unit: "chat.envLiters",
    icon: Droplets,
    colour: "text-blue-500",
    value: (f) => f.waterLiters.toFixed(3),
  },
  {
    label: "chat.envCo2",
    unit: "chat.envGrams",
    icon: Leaf,
    colour: "text-varn-success",
    value: (f) => (f.co2Kg * 1000).toFixed(1),
  },
  {
    label: "chat.envCpu",
    unit: "chat.envSeconds",
    icon: Cpu,
    colour: "text-purple-500",
    value: (f) => (f.gpuHours * 3600).toFixed(1),
  },
];

export function EnvironmentPanel() {
  const { t } = useTranslate();
  const syncFrequency = useSettingsStore((s) => s.syncFrequency);
  const [data, setData] = useState<Figures | null>(null);

  const load = useCallback(() => {
    getDashboardSnapshot().then(
      (s) => {
        const e = s.environment;
        if (s.billing.total.tokensUsed > 0)
          setData({ energyKwh: e.energyKwh, co2Kg: e.co2Kg, waterLiters: e.waterLiters, gpuHours: e.gpuHours });
        else setData(null);
      },
      () => undefined,
    );
  }, []);
  useEffect(load, [load]);
  useSyncFrequency(syncFrequency, load);
  useManualRefresh(load);
  useReloadAfterMessages(load);

  const total = t("chat.totalSavedShort");
  return (
    <div data-testid="environment-panel" className="flex items-center gap-3 text-xs">
      <span className="text-[10px] text-varn-light-muted uppercase dark:text-varn-dark-muted">{total}:</span>
      {ROWS.map((r) => {
        const Icon = r.icon;
        const value = data ? r.value(data) : "—";
        return (
          <span
            key={r.label}
            data-testid="env-figure"
            title={`${t(r.label)}: ${value} ${t(r.unit)} ${t("chat.envSaved")} (${total.toLowerCase()})`}
            className="inline-flex items-center gap-0.5"
          >
            <Icon size={12} className={r.colour} />
            <span className="font-mono">{value}</span>
            <span className="text-varn-light-muted dark:text-varn-dark-muted">{t(r.unit)}</span>
          </span>
        );
      })}
    </div>
  );
}
