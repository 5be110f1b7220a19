// The in-window menu bar and its global keys (Ctrl+N, Ctrl+1 to Ctrl+6, Ctrl+Q).
import { Fragment, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useBillingSettings } from "@/lib/billingSettings";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { agentEntry } from "./agentEntry";
import {
  aboutText,
  copy,
  cut,
  exportActiveConversation,
  globalKeyAction,
  newConversation,
  paste,
  selectAll,
} from "./menuActions";
import { safeWindowOp } from "./windowOps";

export type MenuEntry = "divider" | { label: TranslationKey; shortcut?: string; action: () => void };
export interface Menu {
  label: TranslationKey;
  entries: MenuEntry[];
}

export function MenuBar() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const go = (to: string) => void navigate(to);
  const [open, setOpen] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const { customerType } = useBillingSettings();
  const isAgent = useSettingsStore((s) => s.isAgent);
  const agentStatus = useSettingsStore((s) => s.agentApplicationStatus);
  const agent = agentEntry(isAgent, agentStatus);

  const menus: Menu[] = [
    {
      label: "menu.file",
      entries: [
        { label: "menu.fileNewChat", shortcut: "Ctrl+N", action: () => newConversation(t, go) },
        "divider",
        { label: "menu.fileExport", action: () => void exportActiveConversation(t) },
        "divider",
        { label: "menu.fileExit", shortcut: "Ctrl+Q", action: () => void safeWindowOp("close") },
      ],
    },
    {
      label: "menu.edit",
      entries: [
        { label: "menu.editUndo", shortcut: "Ctrl+Z", action: () => document.execCommand("undo") },
        { label: "menu.editRedo", shortcut: "Ctrl+Y", action: () => document.execCommand("redo") },
        "divider",
        { label: "menu.editCut", shortcut: "Ctrl+X", action: () => void cut() },
        { label: "menu.editCopy", shortcut: "Ctrl+C", action: () => void copy() },
        { label: "menu.editPaste", shortcut: "Ctrl+V", action: () => void paste() },
        "divider",
        { label: "menu.editSelectAll", shortcut: "Ctrl+A", action: selectAll },
      ],
    },
    {
      label: "menu.view",
      entries: [
        { label: "menu.viewChat", shortcut: "Ctrl+1", action: () => go("/chat") },
        { label: "menu.viewLab", shortcut: "Ctrl+2", action: () => go("/lab") },
        { label: "menu.viewKnowledge", shortcut: "Ctrl+3", action: () => go("/knowledge") },
        "divider",
        { label: "menu.viewDashboard", action: () => go("/dashboard") },
        { label: "menu.viewCredits", action: () => go("/credit-balance") },
        { label: "menu.viewGreenAi", action: () => go("/green-ai") },
        { label: "menu.viewModels", action: () => go("/settings?tab=models") },
        "divider",
        { label: "menu.viewAnalytics", shortcut: "Ctrl+4", action: () => go("/analytics") },
        "divider",
        { label: "menu.viewReports", action: () => go("/reports") },
        { label: "menu.viewLogs", action: () => go("/logs") },
      ],
    },
    {
      label: "menu.settings",
      entries: [
        { label: "menu.profileAccount", action: () => go("/settings?tab=profile") },
        { label: "menu.settingsAppearance", action: () => go("/settings?tab=appearance") },
        "divider",
        { label: "menu.settingsBilling", action: () => go("/settings?tab=billing") },
        { label: "menu.settingsNotifications", action: () => go("/settings?tab=notifications") },
        { label: "menu.settingsProviders", action: () => go("/settings/providers") },
        ...(customerType === "api"
          ? [{ label: "myApiKeys.title" as TranslationKey, action: () => go("/my-api-keys") }]
          : []),
        "divider",
        { label: agent.label, action: () => agent.run(go) },
      ],
    },
    {
      label: "menu.help",
      entries: [
        { label: "menu.helpDocs", action: () => go("/help") },
        { label: "menu.helpShortcuts", action: () => go("/help#shortcuts") },
        { label: "menu.helpDemo", action: () => go("/help/demo") },
        "divider",
        { label: "menu.helpAbout", action: () => window.alert(aboutText(t)) },
      ],
    },
  ];

  // the open menu closes on a press outside the bar and on Escape
  useEffect(() => {
    if (open === null) return;
    const onDown = (e: MouseEvent) => {
      if (bar.current && !bar.current.contains(e.target as Node)) setOpen(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(null);
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  // the global keys, while the layout is mounted
  const latest = useRef({ t, go });
  useEffect(() => {
    latest.current = { t, go };
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = globalKeyAction(e);
      if (action === null) return;
      e.preventDefault();
      const { t: tr, go: to } = latest.current;
      if (action === "new") newConversation(tr, to);
      else if (action === "exit") void safeWindowOp("close");
      else to(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div
      ref={bar}
      role="menubar"
      aria-label={t("titleBar.mainMenu")}
      className="flex items-center gap-0.5 px-1 text-sm"
    >
      {menus.map((menu, i) => (
        <div key={menu.label} className="relative">
          <button
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === i}
            data-vhx-menu={menu.label}
            className={`rounded px-2.5 py-1 hover:bg-varn-accent/10 ${open === i ? "bg-varn-accent/15 text-varn-accent" : ""}`}
            // the focused field keeps the focus (and its selection) for the Edit menu
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => setOpen(open === i ? null : i)}
            onMouseEnter={() => open !== null && open !== i && setOpen(i)}
          >
            {t(menu.label)}
          </button>
          {open === i && (
            <div
              role="menu"
              className="absolute top-full left-0 z-50 mt-0.5 min-w-[220px] rounded-md border border-varn-light-border bg-varn-light-surface py-1 shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
            >
              {menu.entries.map((entry, j) =>
                entry === "divider" ? (
                  <hr key={`d${j}`} className="my-1 border-varn-light-border dark:border-varn-dark-border" />
                ) : (
                  <Fragment key={entry.label}>
                    <button
                      type="button"
                      role="menuitem"
                      data-vhx-menu-entry={entry.label}
                      className="flex w-full items-center justify-between gap-6 px-3 py-1.5 text-left hover:bg-varn-accent/10"
                      // the focused field stays focused, so Edit acts on it
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => {
                        setOpen(null);
                        entry.action();
                      }}
                    >
                      <span>{t(entry.label)}</span>
                      {entry.shortcut && (
                        <span className="font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
                          {entry.shortcut}
                        </span>
                      )}
                    </button>
                  </Fragment>
                ),
              )}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
