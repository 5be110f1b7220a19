// The logs hub: one card for each of the three logs.
import { Brain, ListOrdered, ShieldCheck, type LucideIcon } from "lucide-react";
import { useNavigate } from "react-router";
import { useTranslate } from "@/shell/useTranslate";

export interface LogCardProps {
  icon: LucideIcon;
  title: string;
  description: string;
  to?: string;
  comingSoon?: boolean;
  comingSoonText?: string;
}

export function LogCard({ icon: Icon, title, description, to, comingSoon, comingSoonText }: LogCardProps) {
  const navigate = useNavigate();
  const enabled = !!to && !comingSoon;
  return (
    <button
      type="button"
      disabled={!enabled}
      onClick={() => enabled && void navigate(to)}
      className={
        "flex items-start gap-3 rounded-lg border border-varn-light-border bg-varn-light-surface p-4 text-left dark:border-varn-dark-border dark:bg-varn-dark-surface " +
        (enabled ? "hover:border-varn-accent" : "cursor-not-allowed opacity-60")
      }
    >
      <span className="rounded bg-varn-accent/10 p-2 text-varn-accent">
        <Icon size={20} aria-hidden />
      </span>
      <span>
        <span className="flex items-center gap-2 text-sm font-semibold">
          {title}
          {comingSoon && (
            <span className="rounded bg-varn-warning/15 px-1.5 text-[10px] uppercase text-varn-warning">
              {comingSoonText}
            </span>
          )}
        </span>
        <span className="block text-sm text-varn-light-muted dark:text-varn-dark-muted">{description}</span>
      </span>
    </button>
  );
}

export function LogsView() {
  const { t } = useTranslate();
  const cards = [
    {
      icon: ListOrdered,
      title: t("logs.requests.title"),
      description: t("logs.requests.description"),
      to: "/logs/requests",
    },
    { icon: ShieldCheck, title: t("logs.audit.title"), description: t("logs.audit.description"), to: "/logs/audit" },
    { icon: Brain, title: t("logs.recall.title"), description: t("logs.recall.description"), to: "/logs/recall" },
  ];
  return (
    <div className="h-full overflow-y-auto p-6" data-vhx-screen="LogsView">
      <h1 className="text-xl font-bold uppercase">{t("logs.hubTitle")}</h1>
      <p className="mb-4 text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("logs.hubSubtitle")}</p>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        {cards.map((c) => (
          <LogCard key={c.to} {...c} comingSoonText={t("logs.comingSoon")} />
        ))}
      </div>
    </div>
  );
}
