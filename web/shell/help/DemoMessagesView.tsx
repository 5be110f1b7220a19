// Demo messages at "/help/demo": ready-made prompts by category; copying one puts it on the
// clipboard and opens the chat with it in the input field, not sent.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Check, Copy, MessageSquare } from "lucide-react";
import { errorText } from "@/lib/bridge";
import { useChatStore } from "@/store/chatStore";
import type { DemoCategoryId, DemoMessageId } from "../i18n/dictionary";
import { useTranslate } from "../useTranslate";
import { CategoryChips } from "./CategoryChips";
import { DEMO_CATEGORIES, DEMO_PROMPTS } from "./content/demoPrompts";

const COPIED_MS = 1_800;
const PREVIEW_LINES = 3;
const PREVIEW_CHARS = 240;

const BADGE: Record<DemoCategoryId, string> = {
  short: "bg-varn-light-muted/15 text-varn-light-muted dark:bg-varn-dark-muted/15 dark:text-varn-dark-muted",
  business: "bg-varn-accent/15 text-varn-accent",
  long: "bg-varn-success/15 text-varn-success",
  reasoning: "bg-varn-warning/15 text-varn-warning",
  recall: "bg-varn-accent2/15 text-varn-accent2",
  norwegian: "bg-varn-danger/15 text-varn-danger",
};

/** Estimated tokens of a text: a quarter of its length, rounded up, at least 1. */
export function estimateTokens(text: string): number {
  return Math.max(1, Math.ceil(text.length / 4));
}

/** Whether a prompt starts collapsed: more than 3 lines or more than 240 UTF-16 units. */
export function isLongPrompt(text: string): boolean {
  return text.split("\n").length > PREVIEW_LINES || text.length > PREVIEW_CHARS;
}

/** A collapsed prompt: its first 3 lines (all of a shorter text) followed by "…". */
export function promptPreview(text: string): string {
  return text.split("\n").slice(0, PREVIEW_LINES).join("\n") + "…";
}

export function DemoMessagesView() {
  const { t, language } = useTranslate();
  const navigate = useNavigate();
  const setPendingSeedPrompt = useChatStore((s) => s.setPendingSeedPrompt);
  const [category, setCategory] = useState<DemoCategoryId | null>(null);
  const [expanded, setExpanded] = useState<DemoMessageId | null>(null);
  const [copied, setCopied] = useState<DemoMessageId | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const shown = category ? DEMO_PROMPTS.filter((p) => p.category === category) : DEMO_PROMPTS;
  const grouping = new Intl.NumberFormat(language === "nb" ? "nb-NO" : "en-US");

  const copy = (id: DemoMessageId, text: string) => {
    try {
      void Promise.resolve(navigator.clipboard.writeText(text)).catch((e: unknown) =>
        console.warn("[demoMessages] clipboard write failed:", errorText(e)),
      );
    } catch (e) {
      console.warn("[demoMessages] clipboard write failed:", errorText(e));
    }
    setCopied(id);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
    setPendingSeedPrompt({ text, autoSend: false });
    void navigate("/chat");
  };

  return (
    <div className="h-full overflow-y-auto bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text">
      <div className="mx-auto max-w-5xl space-y-5 p-6">
        <header className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h1 className="text-2xl font-semibold">{t("demoMessages.title")}</h1>
            <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("demoMessages.subtitle")}</p>
          </div>
          <button
            type="button"
            className="flex items-center gap-2 rounded-md bg-varn-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-varn-accent/90"
            onClick={() => void navigate("/chat")}
          >
            <MessageSquare className="h-4 w-4" aria-hidden />
            {t("nav.chat")}
          </button>
        </header>
        <CategoryChips<DemoCategoryId>
          categories={DEMO_CATEGORIES}
          selected={category}
          onSelect={setCategory}
          allLabel={t("demoMessages.filterAll")}
          label={(c) => t(`demoMessages.categories.${c}`)}
        />
        <ul className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          {shown.map((p, i) => {
            const label = t(`demoMessages.${p.id}.label`);
            const text = t(`demoMessages.${p.id}.text`);
            const long = isLongPrompt(text);
            const open = expanded === p.id;
            const isCopied = copied === p.id;
            return (
              <li
                key={p.id}
                aria-label={label}
                className={`flex flex-col gap-2 rounded-lg border bg-varn-light-surface p-4 dark:bg-varn-dark-surface ${
                  isCopied
                    ? "border-varn-success ring-1 ring-varn-success"
                    : "border-varn-light-border dark:border-varn-dark-border"
                }`}
              >
                <div className="flex items-center gap-2">
                  <span className="font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
                    {"#" + String(i + 1).padStart(2, "0")}
                  </span>
                  <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${BADGE[p.category]}`}>
                    {t(`demoMessages.categories.${p.category}`)}
                  </span>
                  <span className="flex-1 truncate font-medium">{label}</span>
                  <button
                    type="button"
                    className="flex items-center gap-1 rounded-md border border-varn-light-border px-2 py-1 text-xs hover:border-varn-accent hover:text-varn-accent dark:border-varn-dark-border"
                    onClick={() => copy(p.id, text)}
                  >
                    {isCopied ? (
                      <Check className="h-3.5 w-3.5" aria-hidden />
                    ) : (
                      <Copy className="h-3.5 w-3.5" aria-hidden />
                    )}
                    {isCopied ? t("demoMessages.copiedToast") : t("demoMessages.copyAction")}
                  </button>
                </div>
                <p className="text-sm whitespace-pre-line" data-testid="demo-text">
                  {long && !open ? promptPreview(text) : text}
                </p>
                {long && (
                  <button
                    type="button"
                    className="self-start text-xs text-varn-accent hover:underline"
                    onClick={() => setExpanded(open ? null : p.id)}
                  >
                    {open ? t("demoMessages.previewLess") : t("demoMessages.previewMore")}
                  </button>
                )}
                <p className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
                  {"~" +
                    grouping.format(estimateTokens(text)) +
                    " " +
                    t("knowledge.tokensSuffix") +
                    " · " +
                    grouping.format(text.length) +
                    " chars"}
                </p>
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}
