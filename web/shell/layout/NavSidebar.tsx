// The navigation sidebar of every layout screen except the chat: the dashboard, three groups of
// entries, the outbox indicator and the log-out entry.
import {
  BarChart3,
  BookOpen,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ChevronsDownUp,
  ChevronsUpDown,
  FileText,
  FlaskConical,
  KeyRound,
  Leaf,
  LayoutDashboard,
  LogOut,
  MessageSquare,
  Palette,
  Plug,
  Receipt,
  ScrollText,
  Star,
  Wallet,
  type LucideIcon,
} from "lucide-react";
import { useLocation, useNavigate } from "react-router";
import { useRequestLogout } from "@/lib/authService";
import { useBillingSettings } from "@/lib/billingSettings";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore, type SidebarGroup } from "@/store/settingsStore";
import { agentEntry } from "./agentEntry";
import { OutboxIndicator } from "./OutboxIndicator";

export interface NavItemProps {
  icon: LucideIcon;
  label: string;
  active: boolean;
  onClick: () => void;
  danger?: boolean;
  collapsed: boolean;
}

export function NavItem({ icon: Icon, label, active, onClick, danger, collapsed }: NavItemProps) {
  const tone = danger
    ? "text-varn-danger hover:bg-varn-danger/10"
    : active
      ? "bg-varn-accent/15 text-varn-accent before:absolute before:inset-y-1 before:left-0 before:w-0.5 before:rounded before:bg-varn-accent"
      : "text-varn-light-text hover:bg-varn-accent/10 dark:text-varn-dark-text";
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      className={`relative flex w-full items-center gap-2.5 rounded px-3 py-1.5 text-left text-sm ${tone} ${collapsed ? "justify-center px-0" : ""}`}
    >
      <Icon size={16} className="shrink-0" />
      {!collapsed && <span className="line-clamp-2 min-w-0 leading-tight break-words">{label}</span>}
    </button>
  );
}

export interface NavGroupHeaderProps {
  label: string;
  collapsed: boolean;
  groupCollapsed: boolean;
  onToggle?: () => void;
}

export function NavGroupHeader({ label, collapsed, groupCollapsed, onToggle }: NavGroupHeaderProps) {
  if (collapsed) return <hr className="mx-2 my-1.5 border-varn-light-border dark:border-varn-dark-border" />;
  return (
    <button
      type="button"
      onClick={onToggle}
      aria-expanded={!groupCollapsed}
      className="mt-2 flex w-full items-start justify-between gap-1 px-3 py-1 text-left text-xs leading-tight font-semibold tracking-wide text-varn-light-muted uppercase dark:text-varn-dark-muted"
    >
      {/* a label too long for the sidebar's width goes on under itself, left-aligned as the others */}
      <span className="min-w-0 break-words">{label}</span>
      {groupCollapsed ? (
        <ChevronRight size={12} className="shrink-0" />
      ) : (
        <ChevronDown size={12} className="shrink-0" />
      )}
    </button>
  );
}

interface Entry {
  icon: LucideIcon;
  label: TranslationKey;
  active: boolean;
  run: () => void;
}

const GROUPS: readonly SidebarGroup[] = ["tools", "economy", "reportsLogs"];
const GROUP_LABELS: Record<SidebarGroup, TranslationKey> = {
  tools: "nav.groupTools",
  economy: "nav.groupEconomy",
  reportsLogs: "nav.groupReportsLogs",
};

export function NavSidebar() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const { pathname, search } = useLocation();
  const tab = new URLSearchParams(search).get("tab");
  const go = (to: string) => void navigate(to);
  const requestLogout = useRequestLogout();
  const { customerType } = useBillingSettings();
  const collapsed = useSettingsStore((s) => s.sidebarCollapsed);
  const groupCollapsed = useSettingsStore((s) => s.sidebarGroupCollapsed);
  const isAgent = useSettingsStore((s) => s.isAgent);
  const agentStatus = useSettingsStore((s) => s.agentApplicationStatus);
  const settings = useSettingsStore.getState();
  const agent = agentEntry(isAgent, agentStatus);
  const to = (path: string) => () => go(path);

  const entries: Record<SidebarGroup, Entry[]> = {
    tools: [
      { icon: MessageSquare, label: "nav.chat", active: pathname === "/chat", run: to("/chat") },
      { icon: FlaskConical, label: "nav.lab", active: pathname === "/lab", run: to("/lab") },
      { icon: BookOpen, label: "knowledge.title", active: pathname === "/knowledge", run: to("/knowledge") },
    ],
    economy: [
      { icon: BarChart3, label: "nav.analytics", active: pathname === "/analytics", run: to("/analytics") },
      { icon: Wallet, label: "nav.creditBalance", active: pathname === "/credit-balance", run: to("/credit-balance") },
      {
        icon: Receipt,
        label: "menu.settingsBilling",
        active: pathname === "/settings" && (tab === "billing" || tab === null),
        run: to("/settings?tab=billing"),
      },
      ...(customerType === "api"
        ? [
            {
              icon: KeyRound,
              label: "myApiKeys.title" as TranslationKey,
              active: pathname === "/my-api-keys",
              run: to("/my-api-keys"),
            },
          ]
        : []),
      {
        icon: Plug,
        label: "menu.settingsProviders",
        active: pathname.startsWith("/settings/providers"),
        run: to("/settings/providers"),
      },
      { icon: Leaf, label: "greenAi.title", active: pathname === "/green-ai", run: to("/green-ai") },
      {
        icon: Star,
        label: agent.label,
        active: !agent.approved && pathname === "/settings" && tab === "agent",
        run: () => agent.run(go),
      },
    ],
    reportsLogs: [
      { icon: FileText, label: "nav.reports", active: pathname.startsWith("/reports"), run: to("/reports") },
      { icon: ScrollText, label: "nav.logs", active: pathname.startsWith("/logs"), run: to("/logs") },
      {
        icon: Palette,
        label: "menu.settingsAppearance",
        active: pathname === "/settings" && tab === "appearance",
        run: to("/settings?tab=appearance"),
      },
    ],
  };
  const allCollapsed = GROUPS.every((g) => groupCollapsed[g] === true);

  return (
    <nav
      aria-label={t("titleBar.mainNav")}
      data-vhx-sidebar={collapsed ? "collapsed" : "expanded"}
      className={`custom-scrollbar flex shrink-0 flex-col overflow-x-hidden overflow-y-auto border-r border-varn-light-border bg-varn-light-surface py-2 transition-[width] duration-200 dark:border-varn-dark-border dark:bg-varn-dark-surface ${
        collapsed ? "w-14" : "w-48"
      }`}
    >
      <div className="flex flex-col gap-0.5 px-1.5">
        <button
          type="button"
          title={collapsed ? t("sidebar.expand") : t("sidebar.collapse")}
          aria-label={collapsed ? t("sidebar.expand") : t("sidebar.collapse")}
          data-vhx-sidebar-toggle
          onClick={() => settings.toggleSidebar()}
          className="flex items-center justify-end rounded px-2 py-1 text-varn-light-muted hover:bg-varn-accent/10 dark:text-varn-dark-muted"
        >
          {collapsed ? <ChevronRight size={16} /> : <ChevronLeft size={16} />}
        </button>
        <NavItem
          icon={LayoutDashboard}
          label={t("nav.dashboard")}
          active={pathname === "/dashboard"}
          onClick={to("/dashboard")}
          collapsed={collapsed}
        />
        {!collapsed && (
          <button
            type="button"
            onClick={() => settings.setAllSidebarGroupsCollapsed(!allCollapsed)}
            className="flex items-center gap-1.5 px-3 py-1 text-xs text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
          >
            {allCollapsed ? <ChevronsUpDown size={12} /> : <ChevronsDownUp size={12} />}
            {allCollapsed ? t("sidebar.expandAll") : t("sidebar.collapseAll")}
          </button>
        )}
        {GROUPS.map((group) => {
          const closed = groupCollapsed[group] === true;
          return (
            <div key={group} data-vhx-nav-group={group}>
              <NavGroupHeader
                label={t(GROUP_LABELS[group])}
                collapsed={collapsed}
                groupCollapsed={closed}
                onToggle={() => settings.toggleSidebarGroup(group)}
              />
              {(collapsed || !closed) &&
                entries[group].map((e) => (
                  <NavItem
                    key={e.label}
                    icon={e.icon}
                    label={t(e.label)}
                    active={e.active}
                    onClick={e.run}
                    collapsed={collapsed}
                  />
                ))}
            </div>
          );
        })}
      </div>
      <div className="mt-auto flex flex-col gap-1 px-1.5 pt-2">
        <OutboxIndicator collapsed={collapsed} />
        <NavItem
          icon={LogOut}
          label={t("nav.logout")}
          active={false}
          onClick={requestLogout}
          danger
          collapsed={collapsed}
        />
        {!collapsed && (
          <p className="px-3 pt-1 text-[10px] text-varn-light-muted dark:text-varn-dark-muted">
            {t("common.copyright")}
          </p>
        )}
      </div>
    </nav>
  );
}
