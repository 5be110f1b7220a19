// The notice that a write of the user's data did not reach the database, with its reason: it
// does not block, and it goes when the user closes it or when every kept write has been stored.
// Every window shows its own stores' failures.
import { DatabaseZap } from "lucide-react";
import { useEffect, useState } from "react";
import { followUnsaved, reportWriteFailuresTo, unsavedCount } from "@/store/writeQueue";
import { useTranslate } from "@/shell/useTranslate";
import { Toast } from "./Toast";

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
    <Toast
      name="write-failed"
      alert
      className="top-14 right-4 max-w-[26rem] border-varn-danger/50"
      icon={<DatabaseZap className="mt-0.5 h-4 w-4 shrink-0 text-varn-danger" aria-hidden />}
      closeLabel={t("common.close")}
      onClose={() => setReason(null)}
    >
      <div className="font-semibold text-red-700 dark:text-varn-danger">{t("storage.writeFailedTitle")}</div>
      <div className="text-xs">{t("storage.writeFailedBody")}</div>
      <div
        className="mt-1 font-mono text-xs break-words text-varn-light-muted dark:text-varn-dark-muted"
        data-vhx-reason
      >
        {reason}
      </div>
    </Toast>
  );
}
