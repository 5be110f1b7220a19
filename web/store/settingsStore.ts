// The user's settings and the account session state of one window, saved in local storage under
// "vhx-settings". Secrets (the gateway key and the provider keys) are held in memory only and kept
// in the credential store.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { errorText } from "../lib/bridge";
import { deleteCredential, getCredentialOrEmpty, storeCredential } from "../lib/credentials";
import { DEFAULT_AUTH_URL, DEFAULT_VARN_ENDPOINT, MAKER_WEB_ORIGIN } from "../lib/endpoints";

export type Theme = "dark" | "light";
export type Language = "en" | "nb";
export type Currency = "auto" | "usd" | "nok";
export type SyncFrequency = "live" | "hourly" | "daily" | "manual";
export type ApiMode = "varn-credits" | "own-key";
export type LowBalanceLevel = "ok" | "warn" | "critical" | "empty";
export type BuyCreditsReason = "lowBalance" | "userInitiated";
export type AgentApplicationStatus = "none" | "pending" | "approved" | "rejected";
export type SidebarGroup = "tools" | "economy" | "reportsLogs";

export interface ProviderKeyEntry {
  provider: string;
  key: string;
  active: boolean;
  keyPrefix?: string;
  lastTestedAt?: string | null;
  lastTestStatus?: string | null;
  syncedFromRemote?: boolean;
}

export interface RateLimitInfo {
  retryAfterSec: number;
  limit?: number;
  setAt: number;
}

export interface SettingsFields {
  theme: Theme;
  language: Language;
  currency: Currency;
  userEmail: string;
  userName: string;
  isConnectedToTolmar: boolean;
  welcomeBackPending: boolean;
  welcomeCompleted: boolean;
  syncFrequency: SyncFrequency;
  apiMode: ApiMode;
  useProxy: boolean;
  varnApiKey: string;
  providerKeys: ProviderKeyEntry[];
  creditBalance: number;
  bonusRemainingUsd: number;
  totalAvailableUsd: number;
  firstPurchaseAt: string | null;
  lowBalanceLevel: LowBalanceLevel | null;
  lastToastedLowBalanceLevel: LowBalanceLevel | null;
  skippedUpdateVersion: string | null;
  usdToNokRate: number;
  usdToNokRateFetchedAt: string | null;
  enterpriseDiscountPct: number | null;
  enterpriseDiscountReason: string | null;
  enterpriseDiscountSetAt: string | null;
  showBuyCreditsModal: boolean;
  buyCreditsReason: BuyCreditsReason | null;
  showLogoutConfirm: boolean;
  sessionWarning: boolean;
  rateLimitInfo: RateLimitInfo | null;
  isKq1Reachable: boolean;
  demoMode: boolean;
  sidebarCollapsed: boolean;
  sidebarGroupCollapsed: Record<string, boolean>;
  showSavingsBox: boolean;
  varnEndpoint: string;
  authUrl: string;
  isAgent: boolean;
  ownAgentCode: string | null;
  agentApplicationStatus: AgentApplicationStatus;
}

export interface SettingsActions {
  toggleTheme(): void;
  setLanguage(v: Language): void;
  setCurrency(v: Currency): void;
  setUserEmail(v: string): void;
  setUserName(v: string): void;
  setConnectedToTolmar(v: boolean): void;
  setWelcomeBackPending(v: boolean): void;
  setWelcomeCompleted(v: boolean): void;
  setSyncFrequency(v: SyncFrequency): void;
  setCreditBalance(v: number): void;
  setFirstPurchaseAt(v: string | null): void;
  setLowBalanceLevel(v: LowBalanceLevel | null): void;
  setLastToastedLowBalanceLevel(v: LowBalanceLevel | null): void;
  setSkippedUpdateVersion(v: string | null): void;
  setShowLogoutConfirm(v: boolean): void;
  setSessionWarning(v: boolean): void;
  setKq1Reachable(v: boolean): void;
  setDemoMode(v: boolean): void;
  setSidebarCollapsed(v: boolean): void;
  setShowSavingsBox(v: boolean): void;
  setVarnEndpoint(v: string): void;
  setAuthUrl(v: string): void;
  setAgentStatus(isAgent: boolean, ownAgentCode: string | null, agentApplicationStatus: AgentApplicationStatus): void;
  setBonusAndTotalAvailable(bonusUsd: number, totalUsd: number): void;
  setEnterpriseDiscount(pct: number | null, reason?: string | null, setAt?: string | null): void;
  setUsdToNokRate(rate: number): void;
  setShowBuyCreditsModal(open: boolean, reason?: BuyCreditsReason): void;
  setRateLimitInfo(info: Omit<RateLimitInfo, "setAt"> | null): void;
  toggleSidebar(): void;
  toggleSidebarGroup(group: string): void;
  setAllSidebarGroupsCollapsed(collapsed: boolean): void;
  setApiMode(mode: ApiMode): void;
  setUseProxy(useProxy: boolean): void;
  setVarnApiKey(key: string): void;
  addProviderKey(provider: string, key: string): void;
  removeProviderKey(provider: string): void;
  updateProviderKey(provider: string, key: string): void;
  toggleProviderKeyActive(provider: string): void;
}

export type SettingsState = SettingsFields & SettingsActions;

export const SETTINGS_STORAGE_KEY = "vhx-settings";
export const SETTINGS_VERSION = 5;

export const SETTINGS_DEFAULTS: Readonly<SettingsFields> = {
  theme: "dark",
  language: "en",
  currency: "auto",
  userEmail: "",
  userName: "",
  isConnectedToTolmar: false,
  welcomeBackPending: false,
  welcomeCompleted: false,
  syncFrequency: "live",
  apiMode: "varn-credits",
  useProxy: true,
  varnApiKey: "",
  providerKeys: [],
  creditBalance: 0,
  bonusRemainingUsd: 0,
  totalAvailableUsd: 0,
  firstPurchaseAt: null,
  lowBalanceLevel: null,
  lastToastedLowBalanceLevel: null,
  skippedUpdateVersion: null,
  usdToNokRate: 9.25,
  usdToNokRateFetchedAt: null,
  enterpriseDiscountPct: null,
  enterpriseDiscountReason: null,
  enterpriseDiscountSetAt: null,
  showBuyCreditsModal: false,
  buyCreditsReason: null,
  showLogoutConfirm: false,
  sessionWarning: false,
  rateLimitInfo: null,
  isKq1Reachable: true,
  demoMode: false,
  sidebarCollapsed: false,
  sidebarGroupCollapsed: {},
  showSavingsBox: true,
  varnEndpoint: DEFAULT_VARN_ENDPOINT,
  authUrl: DEFAULT_AUTH_URL,
  isAgent: false,
  ownAgentCode: null,
  agentApplicationStatus: "none",
};

const NOT_SAVED = new Set<keyof SettingsFields>([
  "varnApiKey",
  "providerKeys",
  "showBuyCreditsModal",
  "showLogoutConfirm",
  "sessionWarning",
  "creditBalance",
  "bonusRemainingUsd",
  "totalAvailableUsd",
  "welcomeBackPending",
  "isKq1Reachable",
  "language",
]);

/** The fields written to "vhx-settings". */
export const SAVED_FIELDS: readonly (keyof SettingsFields)[] = (
  Object.keys(SETTINGS_DEFAULTS) as (keyof SettingsFields)[]
).filter((k) => !NOT_SAVED.has(k));

const SAVED = new Set<string>(SAVED_FIELDS);

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Brings a stored state of an older version up to the current one. */
export function migrateSettings(persisted: unknown, version: number): Record<string, unknown> {
  try {
    let state: Record<string, unknown>;
    if (!isRecord(persisted)) {
      console.warn("[settingsStore] migrate: persisted state is not an object, resetting");
      state = {};
    } else {
      state = { ...persisted };
    }
    if (version < 3) {
      delete state.varnApiKey;
      delete state.providerKeys;
      if (state.apiMode == null) state.apiMode = "varn-credits";
      if (state.useProxy == null) state.useProxy = true;
      if (state.varnEndpoint == null) state.varnEndpoint = DEFAULT_VARN_ENDPOINT;
    }
    if (version < 5) delete state.language;
    return state;
  } catch (e) {
    console.warn("[settingsStore] migrate failed, resetting to defaults:", e);
    return {};
  }
}

// Only saved fields are taken from storage: a member of another name (an action, a secret) never
// replaces what this window holds.
function mergeSettings(persisted: unknown, current: SettingsState): SettingsState {
  if (!isRecord(persisted)) return current;
  const next: Record<string, unknown> = { ...current };
  for (const [k, v] of Object.entries(persisted)) if (SAVED.has(k)) next[k] = v;
  return next as unknown as SettingsState;
}

// --- provider-key credentials --------------------------------------------------------------

const PROVIDER_PREFIX = "PROVIDER_API_KEY_";
// Providers whose key is in the credential store, besides the two that are always read back.
const PROVIDER_INDEX_KEY = "vhx_provider_key_ids";
const ALWAYS_READ = ["anthropic", "openai"];

/** The credential name of a provider's key: "PROVIDER_API_KEY_" and the provider in capitals. */
export function providerCredentialName(provider: string): string | null {
  return provider ? PROVIDER_PREFIX + provider.toUpperCase() : null;
}

export function encodeProviderKeyCredential(key: string, active: boolean): string {
  return key === "" ? "" : JSON.stringify({ k: key, a: active });
}

export function decodeProviderKeyCredential(text: string): { key: string; active: boolean } {
  if (text === "") return { key: "", active: true };
  if (text.startsWith("{")) {
    try {
      const v: unknown = JSON.parse(text);
      const o = isRecord(v) ? v : {};
      return { key: typeof o.k === "string" ? o.k : "", active: typeof o.a === "boolean" ? o.a : true };
    } catch {
      // the whole text is the key
    }
  }
  return { key: text, active: true };
}

function readProviderIndex(): string[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(PROVIDER_INDEX_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string" && p !== "") : [];
  } catch {
    return [];
  }
}

function updateProviderIndex(provider: string, present: boolean): void {
  const list = readProviderIndex().filter((p) => p !== provider);
  if (present) list.push(provider);
  try {
    localStorage.setItem(PROVIDER_INDEX_KEY, JSON.stringify(list));
  } catch (e) {
    console.warn("[settingsStore] could not record the providers with stored keys:", errorText(e));
  }
}

/** Stores a credential, or deletes it when the value is empty; failures are only logged. */
export async function persistCredential(name: string, value: string): Promise<void> {
  try {
    if (value === "") await deleteCredential(name);
    else await storeCredential(name, value);
  } catch (e) {
    console.error(`[credentials] Failed to persist ${name}:`, errorText(e));
  }
}

function persistProviderKey(provider: string, key: string, active: boolean): void {
  const name = providerCredentialName(provider);
  if (!name) return;
  updateProviderIndex(provider, key !== "");
  void persistCredential(name, encodeProviderKeyCredential(key, active));
}

const keyPrefix = (key: string) => key.slice(0, 8) + "…";

// --- the store -----------------------------------------------------------------------------

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set, get) => {
      const setter =
        <K extends keyof SettingsFields>(field: K) =>
        (value: SettingsFields[K]) =>
          set({ [field]: value } as Pick<SettingsFields, K>);
      return {
        ...SETTINGS_DEFAULTS,
        toggleTheme: () => set({ theme: get().theme === "dark" ? "light" : "dark" }),
        setLanguage: setter("language"),
        setCurrency: setter("currency"),
        setUserEmail: setter("userEmail"),
        setUserName: setter("userName"),
        setConnectedToTolmar: setter("isConnectedToTolmar"),
        setWelcomeBackPending: setter("welcomeBackPending"),
        setWelcomeCompleted: setter("welcomeCompleted"),
        setSyncFrequency: setter("syncFrequency"),
        setCreditBalance: setter("creditBalance"),
        setFirstPurchaseAt: setter("firstPurchaseAt"),
        setLowBalanceLevel: setter("lowBalanceLevel"),
        setLastToastedLowBalanceLevel: setter("lastToastedLowBalanceLevel"),
        setSkippedUpdateVersion: setter("skippedUpdateVersion"),
        setShowLogoutConfirm: setter("showLogoutConfirm"),
        setSessionWarning: setter("sessionWarning"),
        setKq1Reachable: setter("isKq1Reachable"),
        setDemoMode: setter("demoMode"),
        setSidebarCollapsed: setter("sidebarCollapsed"),
        setShowSavingsBox: setter("showSavingsBox"),
        setVarnEndpoint: setter("varnEndpoint"),
        setAuthUrl: setter("authUrl"),
        setAgentStatus: (isAgent, ownAgentCode, agentApplicationStatus) =>
          set({ isAgent, ownAgentCode, agentApplicationStatus }),
        setBonusAndTotalAvailable: (bonusRemainingUsd, totalAvailableUsd) =>
          set({ bonusRemainingUsd, totalAvailableUsd }),
        setEnterpriseDiscount: (pct, reason, setAt) =>
          set({ enterpriseDiscountPct: pct, enterpriseDiscountReason: reason ?? null, enterpriseDiscountSetAt: setAt ?? null }),
        setUsdToNokRate: (rate) => {
          if (typeof rate !== "number" || !Number.isFinite(rate) || rate <= 0) {
            console.warn("[settingsStore] setUsdToNokRate: ignoring invalid rate " + String(rate));
            return;
          }
          set({ usdToNokRate: rate, usdToNokRateFetchedAt: new Date().toISOString() });
        },
        setShowBuyCreditsModal: (open, reason) =>
          set({ showBuyCreditsModal: open, buyCreditsReason: open ? (reason ?? "userInitiated") : null }),
        setRateLimitInfo: (info) => set({ rateLimitInfo: info === null ? null : { ...info, setAt: Date.now() } }),
        toggleSidebar: () => set({ sidebarCollapsed: !get().sidebarCollapsed }),
        toggleSidebarGroup: (group) => {
          const groups = get().sidebarGroupCollapsed;
          set({ sidebarGroupCollapsed: { ...groups, [group]: !(groups[group] ?? false) } });
        },
        setAllSidebarGroupsCollapsed: (collapsed) =>
          set({ sidebarGroupCollapsed: { tools: collapsed, economy: collapsed, reportsLogs: collapsed } }),
        // The account-settings sync pushes apiMode and useProxy to the account from these two
        // setters once that service exists.
        setApiMode: (apiMode) => set({ apiMode }),
        setUseProxy: (useProxy) => set({ useProxy }),
        setVarnApiKey: (key) => {
          set({ varnApiKey: key });
          void persistCredential("VARN_API_KEY", key);
        },
        // The provider-key actions also mirror the change to the web API once the provider-key
        // service exists; the credential store holds every provider's key.
        addProviderKey: (provider, key) => {
          const rest = get().providerKeys.filter((e) => e.provider !== provider);
          set({ providerKeys: [...rest, { provider, key, active: true, keyPrefix: keyPrefix(key) }] });
          persistProviderKey(provider, key, true);
        },
        removeProviderKey: (provider) => {
          set({ providerKeys: get().providerKeys.filter((e) => e.provider !== provider) });
          persistProviderKey(provider, "", true);
        },
        updateProviderKey: (provider, key) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          set({
            providerKeys: get().providerKeys.map((e) =>
              e.provider === provider ? { ...e, key, keyPrefix: keyPrefix(key) } : e,
            ),
          });
          persistProviderKey(provider, key, entry ? entry.active : true);
        },
        toggleProviderKeyActive: (provider) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          if (!entry) return;
          const active = !entry.active;
          set({ providerKeys: get().providerKeys.map((e) => (e.provider === provider ? { ...e, active } : e)) });
          if (entry.key) persistProviderKey(provider, entry.key, active);
        },
      };
    },
    {
      name: SETTINGS_STORAGE_KEY,
      version: SETTINGS_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => {
        const saved: Record<string, unknown> = {};
        for (const k of SAVED_FIELDS) saved[k] = state[k];
        return saved as Partial<SettingsState>;
      },
      migrate: (persisted, version) => migrateSettings(persisted, version) as unknown as SettingsState,
      merge: mergeSettings,
    },
  ),
);

/** Re-reads "vhx-settings" and merges it over the current state. */
export function rehydrateSettings(): Promise<void> {
  return Promise.resolve(useSettingsStore.persist.rehydrate());
}

/**
 * Follows changes that another window makes to the settings: on the web view's "storage" event
 * for the item (or for a cleared storage) the store is re-hydrated. Answers the function that stops it.
 */
export function followSettingsOfOtherWindows(): () => void {
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || e.key.startsWith(SETTINGS_STORAGE_KEY)) void rehydrateSettings();
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

/** Fills the gateway key and the provider keys from the credential store; never throws. */
export async function hydrateSecretsFromKeychain(): Promise<void> {
  try {
    const providers = [...ALWAYS_READ, ...readProviderIndex().filter((p) => !ALWAYS_READ.includes(p))];
    const [varnApiKey, ...values] = await Promise.all([
      getCredentialOrEmpty("VARN_API_KEY"),
      ...providers.map((p) => getCredentialOrEmpty(providerCredentialName(p) as string)),
    ]);
    const providerKeys: ProviderKeyEntry[] = [];
    providers.forEach((provider, i) => {
      const { key, active } = decodeProviderKeyCredential(values[i]);
      if (key) providerKeys.push({ provider, key, active });
    });
    useSettingsStore.setState({ varnApiKey, providerKeys });
  } catch (e) {
    console.error("[settingsStore] Failed to hydrate secrets from keychain:", e);
  }
}

/** The web API's base: the scheme and host of `authUrl`, without a trailing slash. */
export function getWebApiBase(): string {
  const authUrl = useSettingsStore.getState().authUrl || DEFAULT_AUTH_URL;
  try {
    const u = new URL(authUrl);
    return `${u.protocol}//${u.host}`;
  } catch {
    return MAKER_WEB_ORIGIN;
  }
}

/** The sign-in authority: the web API's base followed by "/". */
export function getOidcAuthority(): string {
  return getWebApiBase() + "/";
}
