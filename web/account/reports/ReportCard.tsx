// A card of the reports hub: a bordered button that opens its report.
import type { LucideIcon } from "lucide-react";
import { useNavigate } from "react-router";

export function ReportCard(p: { icon: LucideIcon; title: string; description: string; to: string }) {
  const navigate = useNavigate();
  const Icon = p.icon;
  return (
    <button
      type="button"
      onClick={() => navigate(p.to)}
      className="flex items-start gap-3 rounded-xl border border-varn-light-border bg-white p-4 text-left transition-colors hover:border-varn-accent dark:border-varn-dark-border dark:bg-varn-dark-surface"
    >
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-varn-accent/10 text-varn-accent">
        <Icon size={18} aria-hidden />
      </span>
      <span>
        <span className="block text-sm font-semibold">{p.title}</span>
        <span className="mt-0.5 block text-xs text-varn-light-muted dark:text-varn-dark-muted">{p.description}</span>
      </span>
    </button>
  );
}
