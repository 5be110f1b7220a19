// The main window's own title bar (the window has no system frame): brand, back, the drag area,
// the balance pill with its refresh, and the help, log-out, theme, language and window buttons.
import {
  ArrowLeft,
  Copy,
  Globe,
  HelpCircle,
  LogOut,
  Minus,
  Moon,
  RefreshCw,
  Square,
  Sun,
  Wallet,
  X,
} from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import build from "../../../native/config/build.json";
import { fetchProfile, useRequestLogout } from "@/lib/authService";
import { useBillingSettings } from "@/lib/billingSettings";
import { appWindow } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { fetchExchangeRates } from "@/lib/exchangeRates";
import { dispatchManualRefresh, useSyncFrequency } from "@/lib/refresh";
import { useTranslate } from "@/shell/useTranslate";
import { useHelpPanelStore } from "@/store/helpPanelStore";
import { useSettingsStore } from "@/store/settingsStore";
import { BALANCE_TONE_CLASS, balanceTone } from "./balance";
import { safeWindowOp } from "./windowOps";

/** Back one step, or to the chat when the history holds only this entry. */
export function useBackOrChat(): () => void {
  const navigate = useNavigate();
  return useCallback(() => {
    if (window.history.length > 1) void navigate(-1);
    else void navigate("/chat");
  }, [navigate]);
}

/** The balance refresh: the profile's figures into the store; false when it failed. */
export async function refreshBalance(): Promise<boolean> {
  try {
    const p = await fetchProfile();
    if (p) {
      const s = useSettingsStore.getState();
      s.setCreditBalance(p.creditBalance);
      s.setBonusAndTotalAvailable(p.bonusRemainingUsd ?? 0, p.totalAvailableUsd ?? 0);
      s.setFirstPurchaseAt(p.firstPurchaseAt ?? null);
      if (p.usdToNokRate !== undefined && p.usdToNokRate !== null) s.setUsdToNokRate(p.usdToNokRate);
      else void fetchExchangeRates().catch(() => undefined);
      if (p.email) s.setUserEmail(p.email);
      if (p.name) s.setUserName(p.name);
      s.setEnterpriseDiscount(
        p.enterpriseDiscountPct ?? null,
        p.enterpriseDiscountReason ?? null,
        p.enterpriseDiscountSetAt ?? null,
      );
    }
    dispatchManualRefresh();
    return p !== null;
  } catch {
    return false;
  }
}

const iconButton =
  "flex h-7 w-7 items-center justify-center rounded text-varn-light-muted hover:bg-varn-light-border/50 hover:text-varn-light-text dark:text-varn-dark-muted dark:hover:bg-varn-dark-border dark:hover:text-varn-dark-text";

export function TitleBar() {
  const { t, language } = useTranslate();
  const location = useLocation();
  const navigate = useNavigate();
  const backOrChat = useBackOrChat();
  const requestLogout = useRequestLogout();
  const toggleHelp = useHelpPanelStore((s) => s.toggleHelp);
  const { formatCostPrecise } = useCurrency();
  const billing = useBillingSettings();
  const creditBalance = useSettingsStore((s) => s.creditBalance);
  const totalAvailableUsd = useSettingsStore((s) => s.totalAvailableUsd);
  const connected = useSettingsStore((s) => s.isConnectedToTolmar);
  const syncFrequency = useSettingsStore((s) => s.syncFrequency);
  const theme = useSettingsStore((s) => s.theme);
  // the button shows the language in use; its tooltip names the one it switches to
  const languageCode = language === "en" ? "EN" : "NO";
  const languageTip = language === "en" ? t("settings.languageNb") : t("settings.languageEn");
  const [refreshing, setRefreshing] = useState(false);
  const [failed, setFailed] = useState(false);
  const [maximized, setMaximized] = useState(false);

  const refresh = useCallback(async () => {
    if (!useSettingsStore.getState().isConnectedToTolmar) return;
    setRefreshing(true);
    setFailed(!(await refreshBalance()));
    setRefreshing(false);
  }, []);
  useSyncFrequency(syncFrequency, () => void refresh());

  // the maximise button's icon follows the window's state after each resize
  useEffect(() => {
    let live = true;
    const update = () =>
      void appWindow
        .isMaximized()
        .then((m) => live && setMaximized(m))
        .catch(() => undefined);
    update();
    window.addEventListener("resize", update);
    return () => {
      live = false;
      window.removeEventListener("resize", update);
    };
  }, []);

  const tone =
    BALANCE_TONE_CLASS[
      balanceTone(creditBalance, totalAvailableUsd, billing.lowBalanceCriticalUsd, billing.lowBalanceWarnUsd)
    ];
  const onPill = () => {
    if (location.pathname === "/credit-balance") backOrChat();
    else void navigate("/credit-balance");
  };

  return (
    <header className="flex h-9 shrink-0 items-center gap-2 border-b border-varn-light-border bg-varn-light-surface px-2 text-sm dark:border-varn-dark-border dark:bg-varn-dark-surface">
      <div className="flex items-center gap-2 pl-1" data-vhx-drag-region>
        <div className="flex h-5 w-5 items-center justify-center rounded bg-varn-accent text-xs font-bold text-white">
          {build.productName.charAt(0)}
        </div>
        <span className="font-semibold">{build.productName}</span>
      </div>
      {location.pathname !== "/chat" && (
        <button
          type="button"
          className="flex items-center gap-1 rounded px-2 py-1 hover:bg-varn-accent/10"
          onClick={backOrChat}
        >
          <ArrowLeft size={14} />
          {t("common.back")}
        </button>
      )}
      <div className="flex h-full flex-1 items-center justify-end gap-3 pr-2" data-vhx-drag-region data-vhx-title-drag>
        <span className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("common.copyright")}</span>
      </div>
      <div className="flex items-center gap-1">
        <button
          type="button"
          data-vhx-balance
          title={t("titleBar.balanceTooltip")}
          onClick={onPill}
          className="flex items-center gap-1.5 rounded-full border border-varn-light-border px-3 py-0.5 hover:bg-varn-accent/10 dark:border-varn-dark-border"
        >
          <Wallet size={14} className={tone} />
          <span>{t("titleBar.balanceLabel")}:</span>
          <span className={`font-mono ${tone}`} data-vhx-balance-amount>
            {formatCostPrecise(creditBalance)}
          </span>
          {failed && (
            <span className="font-bold text-varn-warning" title={t("titleBar.balanceRefreshFailed")}>
              !
            </span>
          )}
        </button>
        <button
          type="button"
          className={iconButton}
          title={t("titleBar.balanceRefresh")}
          aria-label={t("titleBar.balanceRefresh")}
          disabled={refreshing || !connected}
          onClick={(e) => {
            e.stopPropagation();
            void refresh();
          }}
        >
          <RefreshCw size={14} className={refreshing ? "animate-spin" : ""} />
        </button>
      </div>
      <div className="flex items-center gap-0.5">
        <button
          type="button"
          className={iconButton}
          title={t("pageHelp.buttonTooltip")}
          aria-label={t("pageHelp.buttonTooltip")}
          onClick={toggleHelp}
        >
          <HelpCircle size={15} />
        </button>
        <button
          type="button"
          className={iconButton}
          title={t("nav.logout")}
          aria-label={t("nav.logout")}
          onClick={requestLogout}
        >
          <LogOut size={15} />
        </button>
        <button
          type="button"
          className={iconButton}
          title={theme === "dark" ? t("settings.lightMode") : t("settings.darkMode")}
          aria-label={theme === "dark" ? t("settings.lightMode") : t("settings.darkMode")}
          onClick={() => useSettingsStore.getState().toggleTheme()}
        >
          {theme === "dark" ? <Sun size={15} /> : <Moon size={15} />}
        </button>
        <button
          type="button"
          className={`${iconButton} w-auto gap-1 px-1.5 text-xs`}
          data-vhx-language
          title={languageTip}
          aria-label={`${languageCode} — ${languageTip}`}
          onClick={() => useSettingsStore.getState().setLanguage(language === "en" ? "nb" : "en")}
        >
          <Globe size={14} aria-hidden />
          {languageCode}
        </button>
      </div>
      <div className="flex items-center">
        <button
          type="button"
          className={iconButton}
          data-vhx-window="minimize"
          title={t("titleBar.minimize")}
          aria-label={t("titleBar.minimize")}
          onClick={() => void safeWindowOp("minimize")}
        >
          <Minus size={15} />
        </button>
        <button
          type="button"
          className={iconButton}
          data-vhx-window="maximize"
          data-maximized={maximized}
          title={t("titleBar.maximize")}
          aria-label={t("titleBar.maximize")}
          onClick={() => void safeWindowOp("toggleMaximize")}
        >
          {maximized ? <Copy size={13} /> : <Square size={13} />}
        </button>
        <button
          type="button"
          className={`${iconButton} hover:bg-varn-danger! hover:text-white!`}
          data-vhx-window="close"
          title={t("titleBar.closeWindow")}
          aria-label={t("titleBar.closeWindow")}
          onClick={() => void safeWindowOp("close")}
        >
          <X size={15} />
        </button>
      </div>
    </header>
  );
}
