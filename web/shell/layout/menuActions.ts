// What the menu bar's entries and keys do: a new conversation, the export of the open one, the
// clipboard entries, the About text.
import build from "../../../native/config/build.json";
import { version as packageVersion } from "../../package.json";
import { buildConversationExport, conversationExportText, exportFileName } from "@/chat/export";
import { commands, dialog, errorText } from "@/lib/bridge";
import { MAKER_WEB_ORIGIN } from "@/lib/endpoints";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { liveContent, useChatStore } from "@/store/chatStore";

/** The front end's own version (its package manifest's), shown in About. */
export const FRONTEND_VERSION: string = packageVersion;

type T = (key: TranslationKey) => string;
type Go = (to: string) => void;

/** A new, empty conversation made the active one; then the chat. */
export function newConversation(t: T, go: Go): void {
  const id = crypto.randomUUID();
  const now = new Date().toISOString();
  const chat = useChatStore.getState();
  chat.addConversation({ id, title: t("sidebar.newChat"), createdAt: now, updatedAt: now });
  void chat.setActiveConversation(id, { skipLoad: true });
  chat.setMessages([]);
  go("/chat");
}

/** The active conversation saved as JSON where the user chooses; failures shown in an alert. */
export async function exportActiveConversation(t: T): Promise<void> {
  const state = useChatStore.getState();
  const { conversations, activeConversationId } = state;
  // an answer being typed goes with the text typed so far
  const messages = state.messages.map((m) => ({ ...m, content: liveContent(state, m) }));
  const conversation = conversations.find((c) => c.id === activeConversationId);
  if (!conversation) {
    window.alert(t("chat.noConversation"));
    return;
  }
  try {
    const text = conversationExportText(buildConversationExport(conversation, messages));
    const path = await dialog.save({
      defaultPath: exportFileName(conversation.title),
      filters: [{ name: "JSON", extensions: ["json"] }],
    });
    if (!path) return;
    await commands.writeTextFile(path, text);
  } catch (e) {
    console.warn("[MenuBar] export failed:", errorText(e));
    window.alert(t("common.errorPrefix") + errorText(e));
  }
}

/** The About text with the product, the version, the tagline and the maker's address filled in. */
export function aboutText(t: T): string {
  return t("menu.aboutTpl")
    .replace("{product}", build.productName)
    .replace("{version}", "v" + FRONTEND_VERSION)
    .replace("{tagline}", t("menu.aboutTagline"))
    .replace("{website}", MAKER_WEB_ORIGIN);
}

// the focused field's selected text, else the page's selection
function selectedText(): string {
  const field = document.activeElement;
  if (isTextField(field)) return field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);
  return window.getSelection()?.toString() ?? "";
}

function isTextField(el: Element | null): el is HTMLInputElement | HTMLTextAreaElement {
  if (el instanceof HTMLTextAreaElement) return true;
  if (!(el instanceof HTMLInputElement)) return false;
  try {
    // only the kinds of input that have a text selection
    return el.selectionStart !== null;
  } catch {
    return false;
  }
}

export async function cut(): Promise<void> {
  const text = selectedText();
  if (text && navigator.clipboard) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      console.warn("[MenuBar] clipboard cut failed:", errorText(e));
    }
  }
  document.execCommand("cut");
}

export async function copy(): Promise<void> {
  const text = selectedText();
  if (text && navigator.clipboard) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch (e) {
      console.warn("[MenuBar] clipboard copy failed, falling back:", errorText(e));
    }
  }
  document.execCommand("copy");
}

/** The clipboard's text into the focused field, replacing its selection; the caret after it. */
export function insertIntoField(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  field.setRangeText(text, start, end);
  const caret = start + text.length;
  field.setSelectionRange(caret, caret);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export async function paste(): Promise<void> {
  const field = document.activeElement;
  if (isTextField(field) && navigator.clipboard) {
    try {
      insertIntoField(field, await navigator.clipboard.readText());
      return;
    } catch (e) {
      console.warn("[MenuBar] clipboard paste failed, falling back:", errorText(e));
    }
  }
  document.execCommand("paste");
}

export function selectAll(): void {
  const field = document.activeElement;
  if (isTextField(field)) field.select();
  else document.execCommand("selectAll");
}

/** A target of the global keys (Ctrl with N or 1 to 6), or null when the key is not bound. */
export function globalKeyAction(e: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}): "new" | "exit" | string | null {
  // Linux: Ctrl only; the Super key belongs to the desktop
  if (!e.ctrlKey || e.altKey || e.shiftKey) return null;
  const t = e.target;
  if (t instanceof HTMLElement && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable))
    return null;
  const key = e.key.toLowerCase();
  if (key === "n") return "new";
  if (key === "q") return "exit";
  return KEY_ROUTES[key] ?? null;
}

const KEY_ROUTES: Record<string, string> = {
  "1": "/chat",
  "2": "/lab",
  "3": "/knowledge",
  "4": "/analytics",
  "5": "/dashboard",
  "6": "/credit-balance",
};
