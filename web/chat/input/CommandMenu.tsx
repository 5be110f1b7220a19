// The command menu: nine prompt prefixes that shape the answer ("Answer briefly …"). The
// prefixes go to the model in English whatever the interface language.
import { Wand2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";

export interface ChatCommand {
  id: string;
  label: TranslationKey;
  description?: TranslationKey;
  prefix: string;
}

export const CHAT_COMMANDS: readonly ChatCommand[] = [
  {
    id: "brief",
    label: "chat.cmdBrief",
    description: "chat.cmdBriefDesc",
    prefix: "Answer briefly in 1-2 sentences: ",
  },
  {
    id: "detailed",
    label: "chat.cmdDetailed",
    description: "chat.cmdDetailedDesc",
    prefix: "Give a thorough, detailed explanation: ",
  },
  { id: "bullets", label: "chat.cmdBullets", description: "chat.cmdBulletsDesc", prefix: "Answer in bullet points: " },
  {
    id: "code",
    label: "chat.cmdCode",
    description: "chat.cmdCodeDesc",
    prefix: "Give only the code, no explanation: ",
  },
  {
    id: "explain",
    label: "chat.cmdExplain",
    description: "chat.cmdExplainDesc",
    prefix: "Explain this simply for a beginner: ",
  },
  { id: "translate-en", label: "chat.cmdTranslateEn", prefix: "Translate the following to English: " },
  { id: "translate-nb", label: "chat.cmdTranslateNb", prefix: "Translate the following to Norwegian: " },
  {
    id: "summarize",
    label: "chat.cmdSummarize",
    description: "chat.cmdSummarizeDesc",
    prefix: "Summarize the key points: ",
  },
  {
    id: "fix-grammar",
    label: "chat.cmdFixGrammar",
    description: "chat.cmdFixGrammarDesc",
    prefix: "Fix the grammar and spelling in this text, return only the corrected version: ",
  },
];

export function CommandMenu({ onSelect, compact = false }: { onSelect(prefix: string): void; compact?: boolean }) {
  const { t } = useTranslate();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        onClick={() => setOpen((o) => !o)}
        title={t("chat.commands")}
        aria-label={t("chat.commands")}
        aria-expanded={open}
        data-testid="command-menu-button"
        className={`flex items-center justify-center rounded-lg text-gray-500 hover:bg-varn-accent/10 hover:text-varn-accent dark:text-gray-400 ${compact ? "h-7 w-7" : "h-10 w-10"}`}
      >
        <Wand2 size={compact ? 14 : 18} />
      </button>
      {open && (
        <div
          role="menu"
          aria-label={t("chat.commands")}
          data-testid="command-menu"
          className="absolute bottom-full left-0 z-40 mb-2 max-h-80 w-80 overflow-y-auto rounded-xl border border-varn-light-border bg-white py-1 shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
        >
          <div className="px-3 py-1.5 text-xs font-semibold uppercase tracking-wide text-gray-500 dark:text-gray-400">
            {t("chat.commands")}
          </div>
          {CHAT_COMMANDS.map((c) => (
            <button
              key={c.id}
              type="button"
              role="menuitem"
              data-testid={`command-${c.id}`}
              onClick={() => {
                onSelect(c.prefix);
                setOpen(false);
              }}
              className="flex w-full items-baseline gap-2 px-3 py-1.5 text-left text-sm hover:bg-varn-accent/10"
            >
              <span className="font-medium">{t(c.label)}</span>
              {c.description && <span className="text-xs text-gray-500 dark:text-gray-400">{t(c.description)}</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
