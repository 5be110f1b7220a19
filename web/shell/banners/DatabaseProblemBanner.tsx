// The banner over every screen while the local database cannot be used: what is wrong, the reason
// and the file. Nothing the user does then is stored, and the file is left as it is, unless the
// user chooses the way out of a damaged file: keep it aside (renamed beside itself with a time
// stamp, by the SQL bridge) and start a new database, after which every window loads again.
import { DatabaseBackup, ShieldAlert } from "lucide-react";
import { useEffect, useState, useSyncExternalStore } from "react";
import { emit, errorText, listen, type UnlistenFn } from "@/lib/bridge";
import { databaseProblem, followDatabaseCondition, keepDamagedDatabaseAside } from "@/lib/db";
import { useTranslate } from "@/shell/useTranslate";

/** Sent to every window once the damaged file is aside: each loads its page, and a new database, again. */
export const DATABASE_REPLACED_EVENT = "database:replaced";

export function DatabaseProblemBanner() {
  const { t } = useTranslate();
  const problem = useSyncExternalStore(followDatabaseCondition, databaseProblem);
  const [working, setWorking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let unlisten: UnlistenFn | null = null;
    let gone = false;
    listen(DATABASE_REPLACED_EVENT, () => window.location.reload())
      .then((u) => {
        if (gone) void u();
        else unlisten = u;
      })
      .catch((e: unknown) => console.warn("[DatabaseProblemBanner] listening failed:", errorText(e)));
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, []);

  if (problem === null) return null;

  async function keepAside() {
    setWorking(true);
    setFailure(null);
    try {
      await keepDamagedDatabaseAside();
      await emit(DATABASE_REPLACED_EVENT).catch(() => window.location.reload());
    } catch (e) {
      setFailure(errorText(e));
      setWorking(false);
    }
  }

  return (
    <div
      role="alert"
      data-vhx-banner="database"
      className="relative z-[70] flex items-start gap-3 border-b border-varn-danger/40 bg-varn-danger/10 px-4 py-3 text-sm"
    >
      <ShieldAlert className="mt-0.5 h-5 w-5 shrink-0 text-varn-danger" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-semibold text-red-700 dark:text-varn-danger">
          {t(problem.kind === "damaged" ? "storage.dbDamagedTitle" : "storage.dbUnopenedTitle")}
        </div>
        <div>{t("storage.dbBody")}</div>
        <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-2 text-xs">
          <dt className="text-varn-light-muted dark:text-varn-dark-muted">{t("storage.dbReason")}</dt>
          <dd className="font-mono break-words" data-vhx-reason>
            {problem.reason}
          </dd>
          {problem.path !== null && (
            <>
              <dt className="text-varn-light-muted dark:text-varn-dark-muted">{t("storage.dbFile")}</dt>
              <dd className="font-mono break-all" data-vhx-path>
                {problem.path}
              </dd>
            </>
          )}
        </dl>
        {failure !== null && (
          <div className="mt-1 text-xs text-red-700 dark:text-varn-danger">
            {t("storage.dbKeepAsideFailed") + ": " + failure}
          </div>
        )}
      </div>
      {problem.kind === "damaged" && (
        <button
          type="button"
          disabled={working}
          onClick={() => void keepAside()}
          className="flex shrink-0 items-center gap-2 rounded-lg bg-red-700 px-3 py-1.5 text-xs font-semibold text-white hover:opacity-90 disabled:opacity-60"
        >
          <DatabaseBackup className="h-4 w-4" aria-hidden />
          {working ? t("storage.dbKeepingAside") : t("storage.dbKeepAside")}
        </button>
      )}
    </div>
  );
}
