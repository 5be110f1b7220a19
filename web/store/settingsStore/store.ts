// The user's settings and the account session state of one window, saved in local storage under
// "vhx-settings". Secrets (the gateway key and the provider keys) are held in memory only; the
// services that keep them in the credential store, push the account's settings and mirror the
// provider keys follow the store's last change (types.ts: SettingsChange).
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import {
  mergeSettings,
  migrateSettings,
  SAVED_FIELDS,
  SETTINGS_DEFAULTS,
  SETTINGS_STORAGE_KEY,
  SETTINGS_VERSION,
} from "./saved";
import type { ProviderKeyEntry, ProviderKeyRemoteWork, SettingsChange, SettingsFields, SettingsState } from "./types";

const keyPrefix = (key: string) => key.slice(0, 8) + "…";

function keyChange(
  provider: string,
  credential: { key: string; active: boolean; subject?: string } | null,
  remote: ProviderKeyRemoteWork | null,
): SettingsChange {
  if (credential && credential.subject === undefined) delete credential.subject;
  return { kind: "providerKey", provider, credential, remote };
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set, get) => {
      // a value the field already holds changes nothing: no new state, no write to local storage
      // (the connectivity probe reports the same reachability every 30 s)
      const setter =
        <K extends keyof SettingsFields>(field: K) =>
        (value: SettingsFields[K]) => {
          if (!Object.is(get()[field], value)) set({ [field]: value } as Pick<SettingsFields, K>);
        };
      return {
        ...SETTINGS_DEFAULTS,
        lastChange: null,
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
        setApiMode: (apiMode) => set({ apiMode, lastChange: { kind: "apiSettings", body: { apiMode } } }),
        setUseProxy: (useProxy) => set({ useProxy, lastChange: { kind: "apiSettings", body: { useProxy } } }),
        setVarnApiKey: (key) => set({ varnApiKey: key, lastChange: { kind: "gatewayKey", key } }),
        // The credential store holds every provider's key; the web API gets each change too.
        addProviderKey: (provider, key) => {
          const rest = get().providerKeys.filter((e) => e.provider !== provider);
          set({
            providerKeys: [...rest, { provider, key, active: true, keyPrefix: keyPrefix(key) }],
            lastChange: keyChange(provider, { key, active: true }, { op: "add", key }),
          });
        },
        removeProviderKey: (provider) => {
          set({
            providerKeys: get().providerKeys.filter((e) => e.provider !== provider),
            lastChange: keyChange(provider, { key: "", active: true }, { op: "delete" }),
          });
        },
        updateProviderKey: (provider, key) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          set({
            providerKeys: get().providerKeys.map((e) =>
              e.provider === provider ? { ...e, key, keyPrefix: keyPrefix(key) } : e,
            ),
            lastChange: keyChange(
              provider,
              { key, active: entry ? entry.active : true, subject: entry?.subject },
              { op: "update", change: { key } },
            ),
          });
        },
        toggleProviderKeyActive: (provider) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          if (!entry) return;
          const active = !entry.active;
          set({
            providerKeys: get().providerKeys.map((e) => (e.provider === provider ? { ...e, active } : e)),
            lastChange: keyChange(provider, entry.key ? { key: entry.key, active, subject: entry.subject } : null, {
              op: "update",
              change: { active },
            }),
          });
        },
        applyAcceptedProviderKey: (provider, change) => {
          const entry = get().providerKeys.find((e) => e.provider === provider);
          const rest = get().providerKeys.filter((e) => e.provider !== provider);
          if (change === null) {
            set({ providerKeys: rest, lastChange: keyChange(provider, { key: "", active: true }, null) });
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
          if (key)
            set({
              providerKeys: [...rest, next],
              lastChange: keyChange(provider, { key, active: change.active, subject: next.subject }, null),
            });
          else set({ providerKeys: [...rest, next] });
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

/**
 * Calls `act` with each new change of the given kind that the store records (see SettingsChange);
 * the services that do a change's work follow the store through this. Answers the function that
 * stops it.
 */
export function followSettingsChanges<K extends SettingsChange["kind"]>(
  kind: K,
  act: (change: Extract<SettingsChange, { kind: K }>) => void,
): () => void {
  return useSettingsStore.subscribe((state, prev) => {
    const change = state.lastChange;
    if (change !== null && change !== prev.lastChange && change.kind === kind)
      act(change as Extract<SettingsChange, { kind: K }>);
  });
}
