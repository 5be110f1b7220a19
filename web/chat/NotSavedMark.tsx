// The mark on something shown that the database has not stored (its write failed and waits for
// another try): the short text, with the longer hint for the pointer and for screen readers (a
// note, not a status: the generating indicator is the message's status).
import { CloudOff } from "lucide-react";
import { useTranslate } from "@/shell/useTranslate";

export function NotSavedMark({ compact = false }: { compact?: boolean }) {
  const { t } = useTranslate();
  return (
    <span
      data-vhx-not-saved
      role="note"
      title={t("storage.notSavedHint")}
      aria-label={t("storage.notSaved") + ": " + t("storage.notSavedHint")}
      className="inline-flex shrink-0 items-center gap-1 rounded border border-varn-danger/60 bg-varn-danger/10 px-1.5 py-0.5 text-[11px] font-medium text-red-700 dark:text-varn-danger"
    >
      <CloudOff size={11} aria-hidden />
      {!compact && t("storage.notSaved")}
    </span>
  );
}
