// The user's settings and the account session state of one window, saved in local storage under
// "vhx-settings". Secrets (the gateway key and the provider keys) are held in memory only and kept
// in the credential store.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { pushApiSettings } from "@/lib/apiSettingsSync";
import { currentSubject, getAccessToken } from "@/lib/authService";
import { errorText, type HttpResult } from "@/lib/bridge";
import {
  CREDENTIALS,
  deleteCredential,
  getCredentialOrEmpty,
  PROVIDER_KEY_PREFIX,
  storeCredential,
} from "@/lib/credentials";
import { DEFAULT_AUTH_URL, DEFAULT_VARN_ENDPOINT, gatewayEndpoint, MAKER_WEB_ORIGIN } from "@/lib/endpoints";
import { httpRequest } from "@/lib/http";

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
  /** The account (id token subject) the key was stored for; none: the account signed in now. */
  subject?: string;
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
  /**
   * Takes over a change the web API has already accepted, without writing it there again: the
   * key (when given) and the active state the server now holds, or, for null, the key's removal.
   */
  applyAcceptedProviderKey(provider: string, change: { key?: string; active: boolean } | null): void;
  syncProviderKeysFromKQ1(): Promise<boolean>;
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

// Providers whose key is in the credential store, besides the two that are always read back.
const PROVIDER_INDEX_KEY = "vhx_provider_key_ids";
const ALWAYS_READ = ["anthropic", "openai"];

/** The credential name of a provider's key: "PROVIDER_API_KEY_" and the provider in capitals. */
export function providerCredentialName(provider: string): string | null {
  return provider ? PROVIDER_KEY_PREFIX + provider.toUpperCase() : null;
}

/** The credential text of a provider key: {k, a} and, when known, the account it belongs to as u. */
export function encodeProviderKeyCredential(key: string, active: boolean, subject?: string | null): string {
  if (key === "") return "";
  return JSON.stringify(subject ? { k: key, a: active, u: subject } : { k: key, a: active });
}

export function decodeProviderKeyCredential(text: string): { key: string; active: boolean; subject?: string } {
  if (text === "") return { key: "", active: true };
  if (text.startsWith("{")) {
    try {
      const v: unknown = JSON.parse(text);
      const o = isRecord(v) ? v : {};
      const out: { key: string; active: boolean; subject?: string } = {
        key: typeof o.k === "string" ? o.k : "",
        active: typeof o.a === "boolean" ? o.a : true,
      };
      if (typeof o.u === "string" && o.u !== "") out.subject = o.u;
      return out;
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

// The credential records the account it was written for: the entry's own, else the one signed in.
function persistProviderKey(provider: string, key: string, active: boolean, subject?: string): void {
  const name = providerCredentialName(provider);
  if (!name) return;
  updateProviderIndex(provider, key !== "");
  void (async () => {
    let owner: string | null = subject ?? null;
    if (owner === null && key !== "") {
      try {
        owner = await currentSubject();
      } catch {
        owner = null;
      }
    }
    await persistCredential(name, encodeProviderKeyCredential(key, active, owner));
  })();
}

// Web-API mirrors of the provider-key actions; their functions absorb every failure.
function mirror(work: () => Promise<unknown>): void {
  work().catch((e) => console.warn("[settingsStore] provider-key sync failed:", errorText(e)));
}

function push(body: { apiMode?: ApiMode; useProxy?: boolean }): void {
  pushApiSettings(body).catch((e) => console.warn("[settingsStore] pushApiSettings failed:", errorText(e)));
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
          set({
            enterpriseDiscountPct: pct,
            enterpriseDiscountReason: reason ?? null,
            enterpriseDiscountSetAt: setAt ?? null,
          }),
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
        setApiMode: (apiMode) => {
          set({ apiMode });
          push({ apiMode });
        },
        setUseProxy: (useProxy) => {
          set({ useProxy });
          push({ useProxy });
        },
        setVarnApiKey: (key) => {
          set({ varnApiKey: key });
          void persistCredential(CREDENTIALS.gatewayKey, key);
        },
        // The credential store holds every provider's key; the web API gets each change too.
        addProviderKey: (provider, key) => {
          const rest = get().providerKeys.filter((e) => e.provider !== provider);
          set({ providerKeys: [...rest, { provider, key, active: true, keyPrefix: keyPrefix(key) }] });
          persistProviderKey(provider, key, true);
          mirror(async () => {
            if (!(await createRemoteProviderKey(provider, key)))
              await updateRemoteProviderKey(provider, { key, active: true });
          });
        },
        removeProviderKey: (provider) => {
          set({ providerKeys: get().providerKeys.filter((e) => e.provider !== provider) });
          persistProviderKey(provider, "", true);
          mirror(() => deleteRemoteProviderKey(provider));
        },
        updateProviderKey: (provider, key) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          set({
            providerKeys: get().providerKeys.map((e) =>
              e.provider === provider ? { ...e, key, keyPrefix: keyPrefix(key) } : e,
            ),
          });
          persistProviderKey(provider, key, entry ? entry.active : true, entry?.subject);
          mirror(() => updateRemoteProviderKey(provider, { key }));
        },
        toggleProviderKeyActive: (provider) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          if (!entry) return;
          const active = !entry.active;
          set({ providerKeys: get().providerKeys.map((e) => (e.provider === provider ? { ...e, active } : e)) });
          if (entry.key) persistProviderKey(provider, entry.key, active, entry.subject);
          mirror(() => updateRemoteProviderKey(provider, { active }));
        },
        applyAcceptedProviderKey: (provider, change) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          const rest = get().providerKeys.filter((e) => e.provider !== provider);
          if (change === null) {
            set({ providerKeys: rest });
            persistProviderKey(provider, "", true);
            return;
          }
          const key = change.key ?? entry?.key ?? "";
          if (!entry && change.key === undefined) return;
          const next: ProviderKeyEntry = {
            ...(entry ?? { provider }),
            provider,
            key,
            active: change.active,
            keyPrefix: change.key !== undefined ? keyPrefix(change.key) : entry?.keyPrefix,
          };
          if (change.key !== undefined) delete next.subject;
          set({ providerKeys: [...rest, next] });
          if (key) persistProviderKey(provider, key, change.active, next.subject);
        },
        syncProviderKeysFromKQ1: () => mergeRemoteProviderKeys(),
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
      getCredentialOrEmpty(CREDENTIALS.gatewayKey),
      ...providers.map((p) => getCredentialOrEmpty(providerCredentialName(p) as string)),
    ]);
    const providerKeys: ProviderKeyEntry[] = [];
    providers.forEach((provider, i) => {
      const { key, active, subject } = decodeProviderKeyCredential(values[i]);
      if (key) providerKeys.push(subject ? { provider, key, active, subject } : { provider, key, active });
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

/** The gateway endpoint to use: the setting `varnEndpoint`, or the default one when it is empty. */
export function getGatewayEndpoint(): string {
  return gatewayEndpoint(useSettingsStore.getState().varnEndpoint);
}

/** The sign-in authority: the web API's base followed by "/". */
export function getOidcAuthority(): string {
  return getWebApiBase() + "/";
}

// --- provider keys on the web API ----------------------------------------------------------

/** One provider key as the web API reports it (the secret itself never comes back). */
export interface RemoteProviderKey {
  provider: string;
  keyPrefix: string;
  active: boolean;
  lastTestedAt: string | null;
  lastTestStatus: string | null;
  balanceUsd: number | null;
  balanceCheckedAt: string | null;
  balanceStatus: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ProviderKeyTestResult {
  ok: boolean;
  status: number;
  message: string;
  testedAt: string;
}

function member(o: Record<string, unknown>, camel: string): unknown {
  const pascal = camel[0].toUpperCase() + camel.slice(1);
  return o[camel] !== undefined && o[camel] !== null ? o[camel] : o[pascal];
}

const textOr = <T>(v: unknown, fallback: T): string | T => (typeof v === "string" ? v : fallback);

export function normalizeRemoteProviderKey(raw: unknown): RemoteProviderKey {
  const o = isRecord(raw) ? raw : {};
  const balance = member(o, "balanceUsd");
  const n = balance === undefined || balance === null ? null : Number(balance);
  const active = member(o, "active");
  return {
    provider: textOr(member(o, "provider"), ""),
    keyPrefix: textOr(member(o, "keyPrefix"), ""),
    active: typeof active === "boolean" ? active : false,
    lastTestedAt: textOr(member(o, "lastTestedAt"), null),
    lastTestStatus: textOr(member(o, "lastTestStatus"), null),
    balanceUsd: n !== null && Number.isFinite(n) ? n : null,
    balanceCheckedAt: textOr(member(o, "balanceCheckedAt"), null),
    balanceStatus: textOr(member(o, "balanceStatus"), null),
    createdAt: textOr(member(o, "createdAt"), ""),
    updatedAt: textOr(member(o, "updatedAt"), ""),
  };
}

async function authorizedJsonRequest(path: string, method: string, body?: unknown): Promise<HttpResult | null> {
  const token = await getAccessToken();
  if (!token) return null;
  const headers: Record<string, string> = { Authorization: "Bearer " + token, Accept: "application/json" };
  const payload = body !== undefined ? body : ["POST", "PUT", "PATCH"].includes(method) ? {} : undefined;
  if (payload !== undefined) headers["Content-Type"] = "application/json";
  return httpRequest(getWebApiBase() + path, {
    method,
    headers,
    body: payload === undefined ? null : JSON.stringify(payload),
  });
}

// The answer's parsed body on a 2xx status, else undefined; no token or a failed request too.
async function jsonCall(path: string, method: string, body?: unknown): Promise<unknown> {
  try {
    const res = await authorizedJsonRequest(path, method, body);
    if (!res || res.status < 200 || res.status > 299) return undefined;
    return JSON.parse(res.body);
  } catch {
    return undefined;
  }
}

const keyPath = (provider: string) => "/api/me/provider-keys/" + encodeURIComponent(provider);

export async function listRemoteProviderKeys(): Promise<RemoteProviderKey[] | null> {
  const body = await jsonCall("/api/me/provider-keys", "GET");
  if (!isRecord(body)) return null;
  const keys = Array.isArray(body.keys) ? body.keys : Array.isArray(body.Keys) ? body.Keys : [];
  return keys.map(normalizeRemoteProviderKey);
}

export async function createRemoteProviderKey(provider: string, key: string): Promise<RemoteProviderKey | null> {
  const body = await jsonCall("/api/me/provider-keys", "POST", { provider, key });
  return body === undefined ? null : normalizeRemoteProviderKey(body);
}

export async function updateRemoteProviderKey(
  provider: string,
  change: { key?: string; active?: boolean },
): Promise<RemoteProviderKey | null> {
  const body = await jsonCall(keyPath(provider), "PUT", change);
  return body === undefined ? null : normalizeRemoteProviderKey(body);
}

export async function deleteRemoteProviderKey(provider: string): Promise<boolean> {
  try {
    const res = await authorizedJsonRequest(keyPath(provider), "DELETE");
    return res !== null && res.status >= 200 && res.status <= 299;
  } catch {
    return false;
  }
}

export async function testRemoteProviderKey(provider: string): Promise<ProviderKeyTestResult | null> {
  let res: HttpResult | null;
  try {
    res = await authorizedJsonRequest(keyPath(provider) + "/test", "POST", {});
  } catch {
    return null;
  }
  if (!res) return null;
  const good = res.status >= 200 && res.status <= 299;
  try {
    const parsed: unknown = JSON.parse(res.body);
    const o = isRecord(parsed) ? parsed : {};
    const status = Number(o.status);
    return {
      ok: typeof o.ok === "boolean" ? o.ok : false,
      status: o.status !== undefined && o.status !== null && Number.isFinite(status) ? status : res.status,
      message: typeof o.message === "string" ? o.message : "",
      testedAt: typeof o.testedAt === "string" ? o.testedAt : new Date().toISOString(),
    };
  } catch {
    return {
      ok: good,
      status: res.status,
      message: good ? "OK" : "HTTP " + res.status,
      testedAt: new Date().toISOString(),
    };
  }
}

/**
 * Merges the web API's provider keys with the local ones: a remote key takes the local key of its
 * provider, and a local key the web API lacks is uploaded, both only when the local key belongs to
 * the account signed in now. Answers false when the list could not be read.
 */
async function mergeRemoteProviderKeys(): Promise<boolean> {
  const remote = await listRemoteProviderKeys();
  if (remote === null) return false;
  let subject: string | null = null;
  try {
    subject = await currentSubject();
  } catch {
    subject = null;
  }
  const ours = (e: ProviderKeyEntry) => e.subject === undefined || e.subject === subject;
  const local = useSettingsStore.getState().providerKeys;
  const listed = new Set(remote.map((r) => r.provider));
  const next: ProviderKeyEntry[] = remote.map((r) => {
    const mine = local.find((e) => e.provider === r.provider && ours(e));
    const entry: ProviderKeyEntry = {
      provider: r.provider,
      key: mine?.key ?? "",
      active: r.active,
      keyPrefix: r.keyPrefix,
      lastTestedAt: r.lastTestedAt,
      lastTestStatus: r.lastTestStatus,
      syncedFromRemote: true,
    };
    if (mine?.key && mine.subject !== undefined) entry.subject = mine.subject;
    return entry;
  });
  for (const e of local) {
    if (listed.has(e.provider) || e.key === "" || !ours(e)) continue;
    const created = await createRemoteProviderKey(e.provider, e.key);
    next.push({
      ...e,
      keyPrefix: created?.keyPrefix || keyPrefix(e.key),
      lastTestedAt: created?.lastTestedAt ?? null,
      lastTestStatus: created?.lastTestStatus ?? null,
      syncedFromRemote: created !== null,
    });
  }
  useSettingsStore.setState({ providerKeys: next });
  return true;
}
