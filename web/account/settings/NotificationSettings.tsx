// The notifications tab: four switches for the server's low-balance e-mails, saved on demand.
import { useEffect, useRef, useState } from "react";
import { Bell, Check, LoaderCircle, Mail, TriangleAlert } from "lucide-react";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { muted } from "../ui";
import {
  defaultNotificationPreferences,
  fetchNotificationPreferences,
  saveNotificationPreferences,
  type NotificationPreferences,
} from "./notifications";

const ROWS: { field: keyof NotificationPreferences; title: TranslationKey; threshold: TranslationKey }[] = [
  { field: "emailWarn", title: "notifications.warnTitle", threshold: "notifications.warnThreshold" },
  { field: "emailCritical", title: "notifications.criticalTitle", threshold: "notifications.criticalThreshold" },
  { field: "emailEmpty", title: "notifications.emptyTitle", threshold: "notifications.emptyThreshold" },
  {
    field: "emailBonusHalfBurned",
    title: "notifications.bonusHalfTitle",
    threshold: "notifications.bonusHalfThreshold",
  },
];

const NOTICE_MS = 2500;

export function NotificationSettings() {
  const { t } = useTranslate();
  const [prefs, setPrefs] = useState<NotificationPreferences>({ ...defaultNotificationPreferences });
  const [loading, setLoading] = useState(true);
  const [missing, setMissing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState(false);
  const [error, setError] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void fetchNotificationPreferences().then((p) => {
      if (!live.current) return;
      setPrefs(p ?? { ...defaultNotificationPreferences });
      setMissing(p === null);
      setLoading(false);
    });
    return () => {
      live.current = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  const save = async () => {
    setSaving(true);
    setError("");
    const ok = await saveNotificationPreferences(prefs);
    if (!live.current) return;
    setSaving(false);
    if (ok) {
      if (timer.current) clearTimeout(timer.current);
      setNotice(true);
      timer.current = setTimeout(() => {
        timer.current = null;
        setNotice(false);
      }, NOTICE_MS);
    } else setError(t("notifications.saveError"));
  };

  if (loading)
    return (
      <div className={"flex items-center gap-2 text-sm " + muted}>
        <LoaderCircle size={16} className="animate-spin" aria-hidden />
        {t("common.loading")}
      </div>
    );

  return (
    <section className="flex flex-col gap-4">
      <header>
        <h2 className="flex items-center gap-2 text-xl font-semibold">
          <Bell size={18} aria-hidden />
          {t("notifications.title")}
        </h2>
        <p className={"mt-1 text-sm " + muted}>{t("notifications.subtitle")}</p>
      </header>
      {missing && (
        <div
          role="alert"
          className="flex items-start gap-2 rounded-lg border border-varn-warning/50 bg-varn-warning/10 p-3 text-sm"
        >
          <TriangleAlert size={16} className="mt-0.5 shrink-0 text-varn-warning" aria-hidden />
          {t("notifications.endpointMissing")}
        </div>
      )}
      <table className="w-full table-fixed overflow-hidden rounded-xl border border-varn-light-border text-sm dark:border-varn-dark-border">
        <colgroup>
          <col />
          <col style={{ width: 120 }} />
          <col style={{ width: 80 }} />
        </colgroup>
        <thead>
          <tr className={"text-left text-xs " + muted}>
            <th className="p-2">{t("notifications.eventCol")}</th>
            <th className="p-2">{t("notifications.thresholdCol")}</th>
            <th className="p-2">
              <span className="flex items-center gap-1">
                <Mail size={12} aria-hidden />
                {t("notifications.emailCol")}
              </span>
            </th>
          </tr>
        </thead>
        <tbody>
          {ROWS.map((r) => (
            <tr key={r.field} className="border-t border-varn-light-border dark:border-varn-dark-border">
              <td className="p-2">{t(r.title)}</td>
              <td className="p-2 font-mono text-xs">{t(r.threshold)}</td>
              <td className="p-2">
                <button
                  type="button"
                  role="switch"
                  aria-checked={prefs[r.field]}
                  aria-label={t(r.title)}
                  disabled={missing}
                  onClick={() => setPrefs((p) => ({ ...p, [r.field]: !p[r.field] }))}
                  // off: the muted tone, whose track stands out of the page in both themes
                  className={
                    "relative h-5 w-9 rounded-full disabled:opacity-50 " +
                    (prefs[r.field] ? "bg-varn-success" : "bg-varn-light-muted")
                  }
                >
                  <span
                    className={
                      "absolute top-0.5 h-4 w-4 rounded-full bg-white " + (prefs[r.field] ? "left-[18px]" : "left-0.5")
                    }
                  />
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className={"text-xs " + muted}>{t("notifications.antiSpamNote")}</p>
      <div className="flex items-center gap-3">
        <button
          type="button"
          disabled={saving || missing}
          onClick={() => void save()}
          className="inline-flex items-center gap-2 rounded-lg bg-varn-accent px-4 py-2 text-sm font-medium text-white hover:bg-varn-accent2 disabled:opacity-50"
        >
          {saving && <LoaderCircle size={14} className="animate-spin" aria-hidden />}
          {t("notifications.saveButton")}
        </button>
        {notice && (
          <span className="flex items-center gap-1 text-sm text-varn-success">
            <Check size={14} aria-hidden />
            {t("notifications.saved")}
          </span>
        )}
        {error && <span className="text-sm text-varn-danger">{error}</span>}
      </div>
    </section>
  );
}
