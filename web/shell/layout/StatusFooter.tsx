// The footer: whether the web API answers, the quick-chat key, the ownership line.
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

const PULSES = 3;

export function StatusFooter() {
  const { t } = useTranslate();
  const online = useSettingsStore((s) => s.isKq1Reachable);
  return (
    <footer className="hidden h-8 shrink-0 grid-cols-3 items-center border-t border-varn-light-border bg-varn-light-surface px-3 text-xs text-varn-light-muted md:grid dark:border-varn-dark-border dark:bg-varn-dark-surface dark:text-varn-dark-muted">
      <div className="flex items-center gap-2">
        {/* The dot pulses a few times when the web API answers again, then rests: a pulse that
            never ends repaints the window at the display's rate and costs the engine about a
            fifth of a core while nothing else happens. */}
        <span
          data-vhx-online={online}
          style={online ? { animationIterationCount: PULSES } : undefined}
          className={`h-2 w-2 rounded-full ${
            online
              ? "animate-pulse bg-varn-success shadow-[0_0_6px] shadow-varn-success"
              : "bg-varn-danger shadow-[0_0_6px] shadow-varn-danger"
          }`}
        />
        <span>{online ? t("footer.systemOnline") : t("footer.systemOffline")}</span>
      </div>
      <div className="flex items-center justify-center gap-2">
        <kbd className="rounded border border-varn-light-border px-1.5 py-0.5 font-mono dark:border-varn-dark-border">
          {t("footer.shortcutKey")}
        </kbd>
        <span>{t("footer.shortcutDesc")}</span>
      </div>
      <div className="text-right">{t("common.copyright")}</div>
    </footer>
  );
}
