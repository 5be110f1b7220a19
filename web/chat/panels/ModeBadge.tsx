// The gateway's mode for an answer (first turn, passive, passthrough, degraded) or an estimated balance.
import { useState } from "react";
import { ArrowRight, Info, Sparkles, TriangleAlert, Zap, type LucideIcon } from "lucide-react";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { modeBadgeKind, type BadgeKind } from "./rules";

const BADGES: Record<
  BadgeKind,
  { icon: LucideIcon; colour: string; label: TranslationKey; body: TranslationKey | null }
> = {
  estimated: {
    icon: Info,
    colour: "text-varn-warning border-varn-warning/40",
    label: "varnMode.balanceEstimatedLabel",
    body: null,
  },
  "first-turn": {
    icon: Sparkles,
    colour: "text-varn-accent border-varn-accent/40",
    label: "varnMode.firstTurnBadge",
    body: "varnMode.firstTurnBody",
  },
  passive: {
    icon: Zap,
    colour: "text-varn-success border-varn-success/40",
    label: "varnMode.passiveBadge",
    body: "varnMode.passiveBody",
  },
  passthrough: {
    icon: ArrowRight,
    colour: "text-varn-light-muted dark:text-varn-dark-muted border-varn-light-border dark:border-varn-dark-border",
    label: "varnMode.passthroughBadge",
    body: "varnMode.passthroughBody",
  },
  degraded: {
    icon: TriangleAlert,
    colour: "text-varn-warning border-varn-warning/40",
    label: "varnMode.degradedBadge",
    body: "varnMode.degradedBody",
  },
};

interface Props {
  mode?: string;
  firstTurn?: boolean;
  balanceEstimated?: boolean;
  billingDegradedReason?: string;
}

export function ModeBadge(props: Props) {
  const { t } = useTranslate();
  const [open, setOpen] = useState(false);
  const kind = modeBadgeKind(props);
  if (!kind) return null;
  const badge = BADGES[kind];
  const Icon = badge.icon;
  let body = badge.body ? t(badge.body) : null;
  const reason = props.billingDegradedReason?.trim();
  if (kind === "degraded" && reason) body += "\n" + props.billingDegradedReason;
  return (
    <div data-testid="mode-badge" data-kind={kind}>
      <button
        type="button"
        onClick={() => setOpen((o) => !o)}
        className={`inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] ${badge.colour}`}
      >
        <Icon size={11} />
        {t(badge.label)}
      </button>
      {open && body !== null && <p className={`mt-1 text-[11px] whitespace-pre-wrap ${badge.colour}`}>{body}</p>}
    </div>
  );
}
