// The conversation list beside the chat: grouped by day, with new, rename, delete and export, and
// the account's server totals at its foot.
import { useCallback, useEffect, useState } from "react";
import { Download, MessageSquare, Pencil, Plus, Trash2, Zap } from "lucide-react";
import type { Conversation } from "@/chat/records";
import { getBillingTotals } from "@/lib/analyticsService";
import { dialog, errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { useSyncFrequency } from "@/lib/refresh";
import { liveContent, useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { useTranslate } from "@/shell/useTranslate";
import { groupDigits } from "../digits";
import { NotSavedMark } from "../NotSavedMark";
import { exportConversation } from "../export";
import { useReloadAfterMessages } from "../useReloadAfterMessages";
import { groupByDay, type DayGroup } from "./dayGroups";

const GROUP_LABEL = {
  today: "sidebar.today",
  yesterday: "sidebar.yesterday",
  older: "sidebar.older",
} as const satisfies Record<DayGroup, string>;

/** A conversation's shown title: a quick-chat title loses its "⚡" and the blanks after it. */
export function shownTitle(title: string): { quick: boolean; text: string } {
  return title.startsWith("⚡")
    ? { quick: true, text: title.slice(1).replace(/^\s+/, "") }
    : { quick: false, text: title };
}

export function ChatSidebar() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const conversations = useChatStore((s) => s.conversations);
  const activeId = useChatStore((s) => s.activeConversationId);
  const unsaved = useChatStore((s) => s.unsaved);
  const syncFrequency = useSettingsStore((s) => s.syncFrequency);
  const [totals, setTotals] = useState({ tokens: 0, savings: 0 });
  const [menu, setMenu] = useState<{ x: number; y: number; id: string } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");

  const loadTotals = useCallback(() => {
    getBillingTotals().then(
      (b) => setTotals({ tokens: b.total.tokensUsed, savings: b.total.customerSavingsUsd }),
      () => undefined,
    );
  }, []);
  useEffect(loadTotals, [loadTotals]);
  useSyncFrequency(syncFrequency, loadTotals);
  useReloadAfterMessages(loadTotals);

  const newConversation = () => {
    const s = useChatStore.getState();
    const id = crypto.randomUUID();
    const now = new Date().toISOString();
    s.addConversation({ id, title: t("sidebar.newChat"), createdAt: now, updatedAt: now });
    void s.setActiveConversation(id, { skipLoad: true });
    s.setMessages([]);
  };

  const startRename = (id: string) => {
    setMenu(null);
    setRenameText(useChatStore.getState().conversations.find((c) => c.id === id)?.title ?? "");
    setRenaming(id);
  };

  const commitRename = (id: string) => {
    const title = renameText.trim();
    if (title !== "") useChatStore.getState().renameConversation(id, title);
    setRenaming(null);
  };

  const remove = (id: string) => {
    useChatStore.getState().deleteConversation(id);
    setMenu(null);
  };

  const exportOne = async (id: string) => {
    setMenu(null);
    const s = useChatStore.getState();
    const conversation = s.conversations.find((c) => c.id === id);
    if (!conversation) return;
    try {
      await exportConversation(
        conversation,
        // an answer being typed goes with the text typed so far
        s.messages.filter((m) => m.convId === id).map((m) => ({ ...m, content: liveContent(s, m) })),
      );
    } catch (e) {
      console.warn("[ChatSidebar] export failed:", errorText(e));
      await dialog.message(t("common.errorPrefix") + errorText(e), { kind: "error" }).catch(() => undefined);
    }
  };

  const row = (c: Conversation) => {
    if (renaming === c.id)
      return (
        <input
          key={c.id}
          autoFocus
          aria-label={t("chat.rename")}
          value={renameText}
          onChange={(e) => setRenameText(e.target.value)}
          onBlur={() => commitRename(c.id)}
          onKeyDown={(e) => {
            if (e.key === "Enter") commitRename(c.id);
            else if (e.key === "Escape") setRenaming(null);
          }}
          className="w-full rounded border border-varn-accent bg-transparent px-2 py-1 text-sm outline-none"
        />
      );
    const title = shownTitle(c.title ?? "");
    const active = c.id === activeId;
    return (
      <button
        key={c.id}
        type="button"
        data-testid="conversation-row"
        aria-current={active ? "true" : undefined}
        onClick={() => void useChatStore.getState().setActiveConversation(c.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ x: e.clientX, y: e.clientY, id: c.id });
        }}
        className={`flex w-full items-center gap-2 rounded border-l-2 px-2 py-1.5 text-left text-sm ${
          active ? "border-varn-accent bg-varn-accent/10 text-varn-accent" : "border-transparent hover:bg-varn-accent/5"
        }`}
      >
        {title.quick ? (
          <Zap size={14} data-testid="quick-icon" className="shrink-0 text-varn-warning" />
        ) : (
          <MessageSquare size={14} className="shrink-0" />
        )}
        <span className="truncate">{title.text}</span>
        {unsaved.has(c.id) && <NotSavedMark compact />}
      </button>
    );
  };

  const groups = groupByDay(conversations);
  return (
    <aside
      data-testid="chat-sidebar"
      className="flex w-56 shrink-0 flex-col border-r border-varn-light-border dark:border-varn-dark-border"
    >
      <div className="flex flex-col gap-2 px-3 py-2">
        <h2 className="text-[10px] font-semibold tracking-widest text-varn-light-muted uppercase dark:text-varn-dark-muted">
          {t("chat.chatSidebarTitle")}
        </h2>
        <button
          type="button"
          onClick={newConversation}
          className="inline-flex items-center gap-1 rounded bg-varn-accent/10 px-2 py-1 text-xs text-varn-accent"
        >
          <Plus size={12} />
          {t("sidebar.newChat")}
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2">
        {conversations.length === 0 ? (
          <p className="mt-6 text-center text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {t("chat.noConversations")}
          </p>
        ) : (
          groups.map((g) => (
            <section key={g.group} data-group={g.group} className="mb-2">
              <h3 className="px-2 py-1 text-[10px] text-varn-light-muted uppercase dark:text-varn-dark-muted">
                {t(GROUP_LABEL[g.group])}
              </h3>
              {g.items.map(row)}
            </section>
          ))
        )}
      </div>
      <div
        data-testid="sidebar-totals"
        className="border-t border-varn-light-border px-3 py-2 text-xs dark:border-varn-dark-border"
      >
        <div className="text-[10px] text-varn-light-muted dark:text-varn-dark-muted">{t("chat.totalSaved")}</div>
        <div>
          <span className="font-mono font-bold text-varn-success">+{groupDigits(totals.tokens, language)}</span>{" "}
          {t("common.tokens")}
        </div>
        <div>
          <span className="font-mono font-bold text-varn-success">{formatCostPrecise(totals.savings)}</span>{" "}
          {t("chat.costSaved")}
        </div>
      </div>
      {menu && (
        <>
          <div data-testid="menu-layer" className="fixed inset-0 z-40" onClick={() => setMenu(null)} />
          <div
            role="menu"
            className="fixed z-50 min-w-[140px] rounded border border-varn-light-border bg-varn-light-bg py-1 text-sm shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
            style={{ left: menu.x, top: menu.y }}
          >
            <button
              type="button"
              role="menuitem"
              onClick={() => startRename(menu.id)}
              className="flex w-full items-center gap-2 px-3 py-1 hover:bg-varn-accent/10"
            >
              <Pencil size={12} />
              {t("chat.rename")}
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => void exportOne(menu.id)}
              className="flex w-full items-center gap-2 px-3 py-1 hover:bg-varn-accent/10"
            >
              <Download size={12} />
              {t("chat.export")}
            </button>
            <hr className="my-1 border-varn-light-border dark:border-varn-dark-border" />
            <button
              type="button"
              role="menuitem"
              onClick={() => remove(menu.id)}
              className="flex w-full items-center gap-2 px-3 py-1 text-varn-danger hover:bg-varn-danger/10"
            >
              <Trash2 size={12} />
              {t("chat.delete")}
            </button>
          </div>
        </>
      )}
    </aside>
  );
}
