// The top strip of the sign-in and welcome screens (the main layout's title bar is not mounted
// there): a drag area for the frameless window, the theme button, the language switch and, on the
// sign-in screen, the window buttons.
import { Copy, Minus, Moon, Square, Sun, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { appWindow, errorText } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore, type Language } from "@/store/settingsStore";

export type WindowOp = "minimize" | "toggleMaximize" | "close";

/** Runs one of the window's operations; a failure is logged, never thrown. */
export async function safeWindowOp(op: WindowOp): Promise<void> {
  try {
    await appWindow[op]();
  } catch (e) {
    console.error("[onboarding] safeWindowOp failed:", op, errorText(e));
  }
}

const LANGUAGES: [Language, string][] = [
  ["en", "EN"],
  ["nb", "NO"],
];

function StripButton({
  label,
  onClick,
  children,
  danger,
}: {
  label: string;
  onClick(): void;
  children: ReactNode;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={
        "flex h-9 w-10 items-center justify-center text-varn-light-muted dark:text-varn-dark-muted " +
        (danger ? "hover:bg-varn-danger hover:text-white" : "hover:bg-varn-accent/10 hover:text-varn-accent")
      }
    >
      {children}
    </button>
  );
}

export function StartStrip({ windowButtons }: { windowButtons: boolean }) {
  const { t, language } = useTranslate();
  const theme = useSettingsStore((s) => s.theme);
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (!windowButtons) return;
    const read = () =>
      appWindow.isMaximized().then(
        (m) => setMaximized(Boolean(m)),
        () => undefined,
      );
    void read();
    window.addEventListener("resize", read);
    return () => window.removeEventListener("resize", read);
  }, [windowButtons]);

  const themeLabel = theme === "dark" ? t("settings.lightMode") : t("settings.darkMode");
  return (
    <div className="flex h-9 shrink-0 items-center border-b border-varn-light-border select-none dark:border-varn-dark-border">
      <div data-vhx-drag-region className="h-full flex-1" />
      <StripButton label={themeLabel} onClick={() => useSettingsStore.getState().toggleTheme()}>
        {theme === "dark" ? <Sun className="h-4 w-4" aria-hidden /> : <Moon className="h-4 w-4" aria-hidden />}
      </StripButton>
      <div className="mx-2 flex overflow-hidden rounded-md border border-varn-light-border text-xs dark:border-varn-dark-border">
        {LANGUAGES.map(([lang, label]) => (
          <button
            key={lang}
            type="button"
            aria-pressed={language === lang}
            onClick={() => useSettingsStore.getState().setLanguage(lang)}
            className={
              "px-2 py-0.5 font-semibold " +
              (language === lang
                ? "bg-varn-accent text-white"
                : "text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted")
            }
          >
            {label}
          </button>
        ))}
      </div>
      {windowButtons && (
        <>
          <StripButton label={t("titleBar.minimize")} onClick={() => void safeWindowOp("minimize")}>
            <Minus className="h-4 w-4" aria-hidden />
          </StripButton>
          <StripButton
            label={t("titleBar.maximize")}
            onClick={() => void safeWindowOp("toggleMaximize").then(() => window.dispatchEvent(new Event("resize")))}
          >
            {maximized ? <Copy className="h-3.5 w-3.5" aria-hidden /> : <Square className="h-3.5 w-3.5" aria-hidden />}
          </StripButton>
          <StripButton label={t("titleBar.closeWindow")} onClick={() => void safeWindowOp("close")} danger>
            <X className="h-4 w-4" aria-hidden />
          </StripButton>
        </>
      )}
    </div>
  );
}
