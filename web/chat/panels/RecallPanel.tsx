// The recall pill under an answer and its pop-over: the memories the gateway retrieved.
import { useState } from "react";
import { X } from "lucide-react";
import type { RecallSource } from "@/chat/records";
import { useTranslate } from "@/shell/useTranslate";
import { usePopoverPlacement } from "./usePopoverPlacement";

interface Props {
  recallCount: number;
  recallKeywords?: string[];
  recallSources?: RecallSource[];
}

function recallDate(ts: string | undefined, language: string): string | null {
  if (typeof ts !== "string") return null;
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return null;
  return d.toLocaleDateString(language === "nb" ? "nb-NO" : "en-US", {
    year: "numeric",
    month: "short",
    day: "numeric",
  });
}

export function RecallPanel({ recallCount, recallKeywords = [], recallSources = [] }: Props) {
  const { t, language } = useTranslate();
  const [open, setOpen] = useState(false);
  const word = recallCount === 1 ? t("chat.recallMemory") : t("chat.recallMemories");
  const hasSources = recallSources.length > 0;
  const missing = hasSources ? Math.max(0, recallCount - recallSources.length) : 0;
  const label = `${t("chat.recallLabel")} ${recallCount} ${word}`;
  const { setAnchor, setPanel, style, side } = usePopoverPlacement(open);
  return (
    <div ref={setAnchor} className="relative inline-block">
      <button
        type="button"
        title={t("chat.recallClickHint")}
        onClick={() => setOpen((o) => !o)}
        className="rounded-full bg-varn-accent/10 px-2 py-0.5 text-[11px] text-varn-accent"
      >
        🧠 {label}
      </button>
      {open && (
        <div
          role="dialog"
          ref={setPanel}
          data-vhx-popover={side}
          style={style}
          className="absolute left-0 z-30 w-96 rounded-md border border-varn-light-border bg-varn-light-bg p-3 text-xs shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
        >
          <div className="mb-2 flex items-center justify-between font-semibold">
            <span>{hasSources ? t("chat.recallSourcesTitle") : label}</span>
            <button type="button" aria-label={t("common.close")} onClick={() => setOpen(false)}>
              <X size={14} />
            </button>
          </div>
          {hasSources ? (
            <>
              <ol className="max-h-64 space-y-2 overflow-y-auto">
                {recallSources.map((s, i) => {
                  const date = recallDate(s.ts, language);
                  return (
                    <li
                      key={i}
                      data-testid="recall-card"
                      className="rounded border border-varn-light-border p-2 dark:border-varn-dark-border"
                    >
                      <div className="text-[10px] text-varn-light-muted dark:text-varn-dark-muted">
                        <span className="text-varn-accent">#{i + 1}</span>
                        {typeof s.turnNumber === "number" && (
                          <> {t("chat.recallTurnLabel").replace("{n}", String(s.turnNumber))}</>
                        )}
                        {typeof s.score === "number" && (
                          <span title={t("chat.recallScoreLabel")}>
                            {" "}
                            · {Math.round(s.score * 100)}
                            {t("chat.recallScoreLabel")}
                          </span>
                        )}
                        {date !== null && <> · {date}</>}
                      </div>
                      <div className="whitespace-pre-wrap">{s.snippet}</div>
                    </li>
                  );
                })}
              </ol>
              {missing > 0 && (
                <p className="mt-2 italic">
                  {t("chat.recallMissingSnippets")
                    .replace("{missing}", String(missing))
                    .replace("{total}", String(recallCount))}
                </p>
              )}
            </>
          ) : recallKeywords.length > 0 ? (
            <div>
              <p>{t("chat.recallMatchedOn")}</p>
              <div className="my-1 flex flex-wrap gap-1">
                {recallKeywords.map((k, i) => (
                  <span key={i} className="rounded bg-varn-accent/10 px-1.5 text-varn-accent">
                    {k}
                  </span>
                ))}
              </div>
              <p className="italic">{t("chat.recallExternalSource")}</p>
            </div>
          ) : (
            <p>{t("chat.recallNoKeywords")}</p>
          )}
        </div>
      )}
    </div>
  );
}
