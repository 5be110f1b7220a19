// The user's standing in the VarnAgent reseller programme: a row of the profile, or the settings tab.
import { ArrowUpRight, Award, CircleX, Clock, Sparkles, type LucideIcon } from "lucide-react";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { TOLMAR_PATHS, openTolmarUrl, openTolmarUserLink } from "@/lib/urls";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore, type AgentApplicationStatus } from "@/store/settingsStore";
import { caption, card, muted } from "../ui";

/** An agent is approved whatever the application says; otherwise the application's state. */
export function resolveAgentStatus(isAgent: boolean, status: AgentApplicationStatus): AgentApplicationStatus {
  return isAgent ? "approved" : status;
}

const LOOK: Record<AgentApplicationStatus, { badge: TranslationKey; Icon: LucideIcon; colour: string }> = {
  approved: { badge: "agentStatus.approvedBadge", Icon: Award, colour: "text-varn-success border-varn-success/50" },
  pending: { badge: "agentStatus.pendingBadge", Icon: Clock, colour: "text-varn-warning border-varn-warning/50" },
  rejected: { badge: "agentStatus.rejectedBadge", Icon: CircleX, colour: "text-varn-danger border-varn-danger/50" },
  none: {
    badge: "agentStatus.noneBadge",
    Icon: Sparkles,
    colour: muted + " border-varn-light-border dark:border-varn-dark-border",
  },
};

const apply = () => void openTolmarUrl(TOLMAR_PATHS.agentRegister);
const dashboard = () => void openTolmarUserLink(TOLMAR_PATHS.agentDashboard);

function useAgent() {
  const isAgent = useSettingsStore((s) => s.isAgent);
  const code = useSettingsStore((s) => s.ownAgentCode);
  const application = useSettingsStore((s) => s.agentApplicationStatus);
  return { status: resolveAgentStatus(isAgent, application), code };
}

function AgentStatusRow() {
  const { t } = useTranslate();
  const { status, code } = useAgent();
  const look = LOOK[status];
  const action =
    status === "approved"
      ? { label: t("agentStatus.approvedCta"), run: dashboard }
      : status === "rejected"
        ? { label: t("agentStatus.rejectedCta"), run: apply }
        : status === "none"
          ? { label: t("agentStatus.noneCta"), run: apply }
          : null;
  return (
    <div className="flex items-end justify-between gap-3">
      <div>
        <div className={caption}>{t("agentStatus.profileFieldLabel")}</div>
        <div className="mt-1 flex items-center gap-2">
          <span className={"inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs " + look.colour}>
            <look.Icon size={12} aria-hidden />
            {t(look.badge)}
          </span>
          {status === "approved" && code && <span className="font-mono text-xs">{code}</span>}
        </div>
      </div>
      {action && (
        <button type="button" onClick={action.run} className="inline-flex items-center gap-1 text-sm text-varn-accent">
          {action.label}
          <ArrowUpRight size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}

function AgentStatusSection() {
  const { t } = useTranslate();
  const { status, code } = useAgent();
  const look = LOOK[status];
  const filled =
    "inline-flex w-fit items-center gap-1 rounded-lg bg-varn-accent px-4 py-2 text-sm font-medium text-white hover:bg-varn-accent2";
  return (
    <section className={card + " flex flex-col gap-3"}>
      <h2 className="flex items-center gap-2 text-lg font-semibold">
        <look.Icon size={18} className={status === "none" ? "text-varn-accent" : look.colour} aria-hidden />
        {t("agentStatus.sectionTitle")}
      </h2>
      {status === "approved" && (
        <>
          {code && (
            <div className="rounded-lg border border-varn-success/40 bg-varn-success/10 p-3">
              <div className={caption}>{t("agentStatus.approvedCodeLabel")}</div>
              <div className="font-mono text-lg">{code}</div>
            </div>
          )}
          <p className="text-sm">{t("agentStatus.approvedHelp")}</p>
          <button type="button" className={filled} onClick={dashboard}>
            {t("agentStatus.approvedCta")}
            <ArrowUpRight size={14} aria-hidden />
          </button>
        </>
      )}
      {status === "pending" && <p className="text-sm">{t("agentStatus.pendingHelp")}</p>}
      {status === "rejected" && (
        <>
          <p className="text-sm">{t("agentStatus.rejectedHelp")}</p>
          <button
            type="button"
            className="inline-flex w-fit items-center gap-1 rounded-lg border border-varn-accent px-4 py-2 text-sm text-varn-accent"
            onClick={apply}
          >
            {t("agentStatus.rejectedCta")}
            <ArrowUpRight size={14} aria-hidden />
          </button>
        </>
      )}
      {status === "none" && (
        <>
          <p className="text-sm">{t("agentStatus.sectionIntro")}</p>
          <p className={"text-sm " + muted}>{t("agentStatus.noneHelp")}</p>
          <button type="button" className={filled} onClick={apply}>
            {t("agentStatus.noneCta")}
            <ArrowUpRight size={14} aria-hidden />
          </button>
        </>
      )}
    </section>
  );
}

export function AgentStatusPanel(props: { variant: string }) {
  return props.variant === "profile" ? <AgentStatusRow /> : <AgentStatusSection />;
}
