// The application root: the splash while the window's start-up runs, then the connectivity monitor
// and the route table. It owns the window's start-up effects (theme, document language, pushes of
// the account settings, the stores, the outbox worker, the sign-in sequence, the focus syncs, the
// catalog poll and, in "main", the hand-over from the quick-chat window).
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useLocation, useNavigate } from "react-router";
import build from "../../native/config/build.json";
import { installApiSettingsFocusSync, pushCurrency, pushLanguage, pushTheme } from "@/lib/apiSettingsSync";
import { isAuthenticated, stopSilentRenewTimer } from "@/lib/authService";
import { currentWindowLabel, errorText, listen, type UnlistenFn, viewWasRestarted } from "@/lib/bridge";
import { startCatalogVersionPolling, stopCatalogVersionPolling } from "@/lib/catalogVersionPoller";
import { ensureSqliteDbKey } from "@/lib/credentials";
import { databaseBusy, followDatabaseCondition, getDb } from "@/lib/db";
import { bootstrapDesignTokens, installDesignTokensFocusSync } from "@/lib/designTokens";
import { startOutboxWorker } from "@/lib/outbox";
import { loadSetting } from "@/lib/persistence";
import { syncProviderKeysFromKQ1 } from "@/lib/providerKeys";
import { useChatStore } from "@/store/chatStore";
import { useKnowledgeStore } from "@/store/knowledgeStore";
import { useModelStore } from "@/store/modelStore";
import { useSettingsStore } from "@/store/settingsStore";
import { hydrateSecretsFromKeychain } from "@/lib/settingsSecrets";
import { useLowBalanceToast } from "./banners/lowBalanceToast";
import { DatabaseProblemBanner } from "./banners/DatabaseProblemBanner";
import { ViewRestartedToast } from "./banners/ViewRestartedToast";
import { WriteFailureToast } from "./banners/WriteFailureToast";
import { ConnectivityMonitor } from "./ConnectivityMonitor";
import { AppRoutes, entryTarget, preloadLandingScreen } from "./routes";
import { signedInSteps } from "./signedIn";
import { wireServices } from "./wiring";
import { useTranslate } from "./useTranslate";

// Marks how long the window's first use of the database takes (schema, migrations, retention, seeds).
async function openDatabase(): Promise<void> {
  performance.mark("vhx:db-open-start");
  try {
    await getDb();
    performance.measure("vhx:db-open", "vhx:db-open-start");
  } catch (e) {
    console.warn("[App] opening the local database failed:", errorText(e));
  }
}

// The model lists, one after the other: the cached table and the catalog, the preferences, the allowed models.
async function loadModelStore(): Promise<void> {
  try {
    const models = useModelStore.getState();
    await models.loadModels();
    await models.loadPreferences();
    await models.loadAllowedModels();
  } catch (e) {
    console.warn("[App] modelStore bootstrap failed:", errorText(e));
  }
}

/**
 * The window's sign-in sequence: stored secrets, the database key, the stored e-mail, then, for a
 * signed-in user, renewal, the data's owner, the gateway key, the rate, the profile, the provider
 * keys and the account settings. It never throws and never clears the connected flag.
 */
export async function signInSequence(): Promise<void> {
  try {
    await hydrateSecretsFromKeychain();
    try {
      await ensureSqliteDbKey();
    } catch (e) {
      console.warn("[App] ensureSqliteDbKey failed:", errorText(e));
    }
    // a stored gateway key alone counts as connected
    const s = useSettingsStore.getState();
    if (s.varnApiKey) s.setConnectedToTolmar(true);
    const email = await loadSetting("USER_EMAIL");
    if (email) useSettingsStore.getState().setUserEmail(email);
  } catch (e) {
    console.warn("[App] Startup sync skipped:", errorText(e));
  }
  const { language, currency } = useSettingsStore.getState();
  try {
    if (!(await isAuthenticated())) return;
    await signedInSteps(language, currency);
  } catch (e) {
    console.warn("[App] auth bootstrap skipped:", errorText(e));
  }
}

interface PushMarker<T> {
  set: boolean;
  value: T | undefined;
}

// One account setting pushed on change while connected: the first run while connected only
// records the value, every later run sends a value that differs from the recorded one. The
// marker outlives a logout, so after a new sign-in a changed value is sent.
function usePushOnChange<T>(value: T, connected: boolean, push: (v: T) => Promise<void>, name: string): void {
  const marker = useRef<PushMarker<T>>({ set: false, value: undefined });
  useEffect(() => {
    if (!connected) return;
    const m = marker.current;
    if (!m.set) {
      m.set = true;
      m.value = value;
      return;
    }
    if (m.value === value) return;
    m.value = value;
    push(value).catch((e: unknown) => console.warn(`[App] ${name} push failed:`, errorText(e)));
  }, [value, connected, push, name]);
}

/** How long the splash waits on a database that another program holds before it says so. */
export const BUSY_NOTICE_MS = 3_000;

function Splash() {
  const { t } = useTranslate();
  const busy = useSyncExternalStore(followDatabaseCondition, databaseBusy);
  const [waited, setWaited] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setWaited(true), BUSY_NOTICE_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="flex h-screen w-screen flex-col items-center justify-center gap-3 bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text">
      <div className="flex h-12 w-12 animate-pulse items-center justify-center rounded-lg bg-varn-accent text-xl font-bold text-white">
        {build.productName.charAt(0)}
      </div>
      <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted" data-vhx-splash>
        {t("common.loading")}
      </p>
      {busy && waited && (
        <p role="status" className="max-w-sm px-4 text-center text-sm" data-vhx-splash-busy>
          {t("storage.dbBusy")}
        </p>
      )}
    </div>
  );
}

export function App() {
  const [ready, setReady] = useState(false);
  const navigate = useNavigate();
  const { pathname } = useLocation();
  // where the window is, and the navigation from there, for the end of the sign-in sequence
  const here = useRef({ pathname, navigate });
  useEffect(() => {
    here.current = { pathname, navigate };
  }, [pathname, navigate]);
  const theme = useSettingsStore((s) => s.theme);
  const language = useSettingsStore((s) => s.language);
  const currency = useSettingsStore((s) => s.currency);
  const connected = useSettingsStore((s) => s.isConnectedToTolmar);

  // 1. the low-balance notice follows the level
  useLowBalanceToast();

  // 2. the theme's class on the document element
  useEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
  }, [theme]);

  // 3-5. the account's theme, language and currency follow the local choice while connected
  usePushOnChange(theme, connected, pushTheme, "theme");
  usePushOnChange(language, connected, pushLanguage, "language");
  usePushOnChange(currency, connected, pushCurrency, "currency");

  // 6. the document's language
  useEffect(() => {
    document.documentElement.lang = language === "nb" ? "no" : "en";
  }, [language]);

  // 7. once per page
  useEffect(() => {
    performance.mark("vhx:startup");
    const unwire = wireServices();
    if (viewWasRestarted()) console.warn("[App] this page was loaded again after the window's web process was lost");
    void openDatabase();
    void loadModelStore();
    try {
      startOutboxWorker();
    } catch (e) {
      console.warn("[App] outbox worker failed to start:", errorText(e));
    }
    void signInSequence().finally(() => {
      performance.mark("vhx:ready");
      // the page's entry path gives way to its screen in the render that ends the splash, so the
      // first frame after the splash is that screen and not a redirect's empty one
      const entry = entryTarget(here.current.pathname);
      if (entry) void here.current.navigate(entry, { replace: true });
      setReady(true);
    });
    const stopFocusSync = installApiSettingsFocusSync();
    void bootstrapDesignTokens();
    const stopTokenSync = installDesignTokensFocusSync();
    startCatalogVersionPolling(() => useModelStore.getState().reloadLists());
    return () => {
      unwire();
      stopSilentRenewTimer();
      stopCatalogVersionPolling();
      stopFocusSync?.();
      stopTokenSync?.();
    };
  }, []);

  // 8. the quick-chat window hands a conversation over to "main"
  useEffect(() => {
    if (currentWindowLabel() !== "main") return;
    let unlisten: UnlistenFn | null = null;
    let gone = false;
    listen<{ convId?: string } | null>("quickchat:open-in-main", (event) => {
      const convId = event.payload?.convId;
      if (convId) void useChatStore.getState().setActiveConversation(convId, { skipLoad: false });
      void navigate("/chat");
    })
      .then((u) => {
        if (gone) void u();
        else unlisten = u;
      })
      .catch((e: unknown) => console.warn("[App] quickchat event listener failed:", errorText(e)));
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, [navigate]);

  // 9. the stores that need a connected user, and the module of the screen the splash gives way to
  useEffect(() => {
    if (!connected) return;
    void preloadLandingScreen(window.location.pathname);
    void useChatStore
      .getState()
      .loadFromDb()
      .catch((e: unknown) => console.warn("[App] chatStore load failed:", errorText(e)));
    void useKnowledgeStore
      .getState()
      .loadDocuments()
      .catch((e: unknown) => console.warn("[App] knowledgeStore load failed:", errorText(e)));
    void syncProviderKeysFromKQ1().catch((e: unknown) => console.warn("[App] provider-key sync failed:", errorText(e)));
  }, [connected]);

  // the notices of a restarted page and of unsaved writes stay through the splash into the screen;
  // the database's banner stands above every screen
  return (
    <>
      <ViewRestartedToast />
      <WriteFailureToast />
      {ready ? (
        <div className="flex h-screen flex-col overflow-hidden bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text">
          <DatabaseProblemBanner />
          <ConnectivityMonitor />
          <div className="min-h-0 flex-1">
            <AppRoutes />
          </div>
        </div>
      ) : (
        <Splash />
      )}
    </>
  );
}
