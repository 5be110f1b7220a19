// The settings' types: the fields, the setters, and the record of the last change whose work a
// service does (see SettingsChange).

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
}

/**
 * The last change that asks a service for work beyond the store: the account's API settings to
 * push, the gateway key or a provider key to keep in the credential store, a provider key to
 * mirror on the web API. Each setter that asks for work sets a new record; the services follow the
 * store (`useSettingsStore.subscribe`) from the window's start-up and act on each new one. It is
 * never saved.
 */
export type SettingsChange =
  | { kind: "apiSettings"; body: { apiMode?: ApiMode; useProxy?: boolean } }
  | { kind: "gatewayKey"; key: string }
  | {
      kind: "providerKey";
      provider: string;
      /** What the credential store is to hold for the provider (an empty key deletes it), or nothing. */
      credential: { key: string; active: boolean; subject?: string } | null;
      /** What the web API is to hear of it, or nothing. */
      remote: ProviderKeyRemoteWork | null;
    };

export type ProviderKeyRemoteWork =
  { op: "add"; key: string } | { op: "update"; change: { key?: string; active?: boolean } } | { op: "delete" };

export type SettingsState = SettingsFields & SettingsActions & { lastChange: SettingsChange | null };
