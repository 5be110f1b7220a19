// The notice that a write of the user's data did not reach the database, with its reason: it
// does not block, and it goes when the user closes it or when every kept write has been stored.
// Every window shows its own stores' failures.
import { DatabaseZap, X } from "lucide-react";
import { useEffect, useState } from "react";
import { followUnsaved, reportWriteFailuresTo, unsavedCount } from "@/store/writeQueue";
import { useTranslate } from "@/shell/useTranslate";

export function WriteFailureToast() {
  const { t } = useTranslate();
  const [reason, setReason] = useState<string | null>(null);

  useEffect(() => {
    const stopReports = reportWriteFailuresTo((error) => setReason(error));
    const stopFollowing = followUnsaved(() => {
      if (unsavedCount() === 0) setReason(null);
    });
    return () => {
      stopReports();
      stopFollowing();
    };
  }, []);

  if (reason === null) return null;
  return (
    <div
      role="alert"
      data-vhx-toast="write-failed"
      className="fixed top-14 right-4 z-[60] flex w-[calc(100%-2rem)] max-w-[26rem] items-start gap-3 rounded-lg border border-varn-danger/50 bg-varn-light-surface px-4 py-3 text-sm shadow-lg dark:bg-varn-dark-surface"
    >
      <DatabaseZap className="mt-0.5 h-4 w-4 shrink-0 text-varn-danger" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-semibold text-red-700 dark:text-varn-danger">{t("storage.writeFailedTitle")}</div>
        <div className="text-xs">{t("storage.writeFailedBody")}</div>
        <div
          className="mt-1 font-mono text-xs break-words text-varn-light-muted dark:text-varn-dark-muted"
          data-vhx-reason
        >
          {reason}
        </div>
      </div>
      <button
        type="button"
        onClick={() => setReason(null)}
        aria-label={t("common.close")}
        title={t("common.close")}
        className="rounded p-1 text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
      >
        <X className="h-4 w-4" aria-hidden />
      </button>
    </div>
  );
}
