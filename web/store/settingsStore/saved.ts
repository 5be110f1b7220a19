// What "vhx-settings" holds: the defaults, the saved fields, the migration of older versions and the
// merge of a stored state over the window's own.
import { DEFAULT_AUTH_URL, DEFAULT_VARN_ENDPOINT } from "@/lib/endpoints";
import type { SettingsFields, SettingsState } from "./types";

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

export function isRecord(v: unknown): v is Record<string, unknown> {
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
export function mergeSettings(persisted: unknown, current: SettingsState): SettingsState {
  if (!isRecord(persisted)) return current;
  const next: Record<string, unknown> = { ...current };
  for (const [k, v] of Object.entries(persisted)) if (SAVED.has(k)) next[k] = v;
  return next as unknown as SettingsState;
}
