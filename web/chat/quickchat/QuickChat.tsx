// The quick-chat window (Alt+L): one question at a time, the answer as plain text, each question a
// stored conversation that "Open in main" hands to the main window. Hiding keeps the screen's state.
import { ExternalLink, LoaderCircle, Send, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useNavigate } from "react-router";
import build from "../../../native/config/build.json";
import { fetchVarnKey } from "@/lib/authService";
import { appWindow, emit, errorText } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { followSettingsOfOtherWindows, useSettingsStore } from "@/store/settingsStore";
import { hydrateSecretsFromKeychain } from "@/lib/settingsSecrets";
import { CommandMenu } from "../input/CommandMenu";
import { askQuickQuestion } from "./quickSend";

export const OPEN_IN_MAIN_EVENT = "quickchat:open-in-main";

// An icon button of the header, named by its tooltip.
function HeaderButton(p: { label: string; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="rounded p-1 text-varn-light-muted hover:bg-varn-accent/10 hover:text-varn-accent dark:text-varn-dark-muted"
      title={p.label}
      aria-label={p.label}
      onClick={p.onClick}
    >
      {p.children}
    </button>
  );
}

export function QuickChat() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const theme = useSettingsStore((s) => s.theme);
  const language = useSettingsStore((s) => s.language);
  const [input, setInput] = useState("");
  const [answer, setAnswer] = useState("");
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const lastConvId = useRef<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
    document.documentElement.lang = language === "nb" ? "no" : "en";
  }, [theme, language]);

  // changes the main window makes to the settings reach this window through local storage
  useEffect(() => followSettingsOfOtherWindows(), []);

  useEffect(() => {
    void (async () => {
      try {
        await hydrateSecretsFromKeychain();
        const key = await fetchVarnKey();
        if (key) useSettingsStore.getState().setVarnApiKey(key);
      } catch {
        // without a fresh gateway key the stored one stays
      }
    })();
  }, []);

  const close = useCallback(async () => {
    if (appWindow.label() === "quickchat") {
      try {
        await appWindow.hide();
        return;
      } catch {
        // shown in another window: go to the chat instead
      }
    }
    void navigate("/chat");
  }, [navigate]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  useEffect(() => inputRef.current?.focus(), []);

  const send = async () => {
    const text = input.trim();
    if (!text || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setAnswer("");
    const convId = crypto.randomUUID();
    lastConvId.current = convId;
    try {
      setAnswer(await askQuickQuestion(convId, text, t));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
    await useChatStore.getState().setActiveConversation(convId, { skipLoad: false });
  };

  const openInMain = async () => {
    try {
      await appWindow.show("main");
      await appWindow.unminimize("main");
      await appWindow.setFocus("main");
    } catch (e) {
      console.warn("[QuickChat] open main failed:", errorText(e));
    }
    try {
      await emit(OPEN_IN_MAIN_EVENT, { convId: lastConvId.current });
    } catch (e) {
      console.warn("[QuickChat] emit event failed:", errorText(e));
    }
    await close();
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    void send();
  };

  return (
    <section
      className="flex h-full flex-col bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text"
      data-vhx-screen="QuickChat"
    >
      <header
        className="flex items-center gap-2 border-b border-varn-light-border px-3 py-2 dark:border-varn-dark-border"
        data-vhx-drag-region
      >
        <span className="flex h-5 w-5 items-center justify-center rounded bg-varn-accent text-xs font-bold text-white">
          {build.productName.charAt(0)}
        </span>
        <h1 className="text-sm font-semibold">{t("quickchat.title")}</h1>
        <kbd className="rounded border border-varn-light-border px-1 text-[10px] text-varn-light-muted dark:border-varn-dark-border dark:text-varn-dark-muted">
          Esc
        </kbd>
        <span className="flex-1" />
        <HeaderButton label={t("quickchat.openMain")} onClick={() => void openInMain()}>
          <ExternalLink size={14} />
        </HeaderButton>
        <HeaderButton label={t("quickchat.close")} onClick={() => void close()}>
          <X size={14} />
        </HeaderButton>
      </header>
      {answer && (
        <div className="min-h-0 flex-1 overflow-y-auto px-3 py-2 text-sm whitespace-pre-wrap" data-vhx-quick-answer>
          {answer}
        </div>
      )}
      <form className="mt-auto flex items-center gap-2 p-2" onSubmit={onSubmit}>
        <CommandMenu
          compact
          onSelect={(prefix) => {
            setInput((text) => prefix + text);
            inputRef.current?.focus();
          }}
        />
        <input
          ref={inputRef}
          className="min-w-0 flex-1 rounded border border-varn-light-border bg-transparent px-2 py-1.5 text-sm outline-none focus:border-varn-accent dark:border-varn-dark-border"
          value={input}
          placeholder={t("chat.placeholder")}
          aria-label={t("chat.placeholder")}
          disabled={busy}
          onChange={(e) => setInput(e.target.value)}
        />
        <button
          type="submit"
          className="rounded bg-varn-accent p-2 text-white disabled:opacity-50"
          disabled={busy || input.trim() === ""}
          aria-label={t("chat.send")}
        >
          {busy ? <LoaderCircle size={14} className="animate-spin" /> : <Send size={14} />}
        </button>
      </form>
    </section>
  );
}
