// The agent entry of the menu and the sidebar: the maker's agent dashboard for an approved agent,
// else the agent tab of the settings.
import { openTolmarUserLink, TOLMAR_PATHS } from "@/lib/urls";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import type { AgentApplicationStatus } from "@/store/settingsStore";

export interface AgentEntry {
  label: TranslationKey;
  approved: boolean;
  run(go: (to: string) => void): void;
}

export function agentEntry(isAgent: boolean, status: AgentApplicationStatus): AgentEntry {
  const approved = isAgent || status === "approved";
  return approved
    ? {
        label: "agentStatus.sectionTitleApproved",
        approved,
        run: () => void openTolmarUserLink(TOLMAR_PATHS.agentDashboard),
      }
    : { label: "agentStatus.sectionTitle", approved, run: (go) => go("/settings?tab=agent") };
}
