// The window's start-up with every service held back: the order of the calls (each awaited step
// finishes before the next starts), the splash until the account-settings pull settles, the
// profile's retries and the pushes of theme, language and currency.
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const rig = vi.hoisted(() => {
  interface Held {
    name: string;
    args: unknown[];
    resolve(v: unknown): void;
    reject(e: unknown): void;
  }
  const calls: string[] = [];
  const held: Held[] = [];
  // an async service: logged, answered when the test says so
  const async =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(name);
      return new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
    };
  // a synchronous one: logged only
  const sync =
    (name: string, value?: unknown) =>
    (...args: unknown[]) => {
      void args;
      calls.push(name);
      return value;
    };
  return { calls, held, async, sync };
});

vi.mock("@/lib/db", async (orig) => ({ ...(await orig<object>()), getDb: rig.async("getDb") }));
vi.mock("@/store/modelStore", () => ({
  useModelStore: {
    getState: () => ({
      loadModels: rig.async("loadModels"),
      loadPreferences: rig.async("loadPreferences"),
      loadAllowedModels: rig.async("loadAllowedModels"),
    }),
  },
}));
vi.mock("@/lib/outbox", async (orig) => ({
  ...(await orig<object>()),
  startOutboxWorker: rig.sync("startOutboxWorker"),
}));
vi.mock("@/lib/credentials", async (orig) => ({
  ...(await orig<object>()),
  ensureSqliteDbKey: rig.async("ensureSqliteDbKey"),
}));
vi.mock("@/lib/persistence", async (orig) => ({ ...(await orig<object>()), loadSetting: rig.async("loadSetting") }));
vi.mock("@/lib/exchangeRates", () => ({ fetchExchangeRates: rig.async("fetchExchangeRates") }));
vi.mock("@/lib/designTokens", () => ({
  bootstrapDesignTokens: rig.async("bootstrapDesignTokens"),
  installDesignTokensFocusSync: rig.sync("installDesignTokensFocusSync", () => rig.calls.push("stopTokenSync")),
}));
vi.mock("@/lib/catalogVersionPoller", () => ({
  startCatalogVersionPolling: rig.sync("startCatalogVersionPolling"),
  stopCatalogVersionPolling: rig.sync("stopCatalogVersionPolling"),
}));
vi.mock("@/lib/apiSettingsSync", async (orig) => ({
  ...(await orig<object>()),
  bootstrapApiSettings: rig.async("bootstrapApiSettings"),
  installApiSettingsFocusSync: rig.sync("installApiSettingsFocusSync", () => rig.calls.push("stopFocusSync")),
  pushTheme: rig.async("pushTheme"),
  pushLanguage: rig.async("pushLanguage"),
  pushCurrency: rig.async("pushCurrency"),
}));
vi.mock("@/lib/authService", async (orig) => ({
  ...(await orig<object>()),
  isAuthenticated: rig.async("isAuthenticated"),
  startSilentRenewTimer: rig.sync("startSilentRenewTimer"),
  stopSilentRenewTimer: rig.sync("stopSilentRenewTimer"),
  syncUserIdFromIdToken: rig.async("syncUserIdFromIdToken"),
  fetchVarnKey: rig.async("fetchVarnKey"),
  fetchProfile: rig.async("fetchProfile"),
}));
vi.mock("@/lib/settingsSecrets", async (orig) => ({
  ...(await orig<object>()),
  hydrateSecretsFromKeychain: rig.async("hydrateSecretsFromKeychain"),
}));
vi.mock("@/lib/providerKeys", async (orig) => ({
  ...(await orig<object>()),
  syncProviderKeysFromKQ1: async () => {
    rig.calls.push("syncProviderKeysFromKQ1");
    return true;
  },
}));
vi.mock("@/store/chatStore", () => ({
  useChatStore: {
    getState: () => ({ loadFromDb: rig.async("chat.loadFromDb"), setActiveConversation: rig.async("chat.setActive") }),
  },
}));
vi.mock("@/lib/connectivity", () => ({ useConnectivity: () => ({ status: "online", showReconnected: false }) }));
vi.mock("@/store/knowledgeStore", () => ({
  useKnowledgeStore: { getState: () => ({ loadDocuments: rig.async("knowledge.loadDocuments") }) },
}));

import { App } from "./App";
import { useSettingsStore } from "@/store/settingsStore";

const flush = () => act(async () => new Promise((r) => setImmediate(r)));

/** Waits for `name` to be the oldest unanswered call and answers it with `value` (or fails it). */
async function answer(name: string, value?: unknown, fail = false) {
  await flush();
  const i = rig.held.findIndex((h) => h.name === name);
  if (i < 0) throw new Error(`${name} was not called; calls: ${rig.calls.join(", ")}`);
  const [h] = rig.held.splice(i, 1);
  await act(async () => (fail ? h.reject(new Error(name + " failed")) : h.resolve(value)));
  await flush();
}

const sequenceCalls = () => rig.calls.filter((c) => !SIDE.has(c) && !c.startsWith("push"));
// what runs beside the sign-in sequence
const SIDE = new Set([
  "getDb",
  "loadModels",
  "loadPreferences",
  "loadAllowedModels",
  "startOutboxWorker",
  "installApiSettingsFocusSync",
  "bootstrapDesignTokens",
  "installDesignTokensFocusSync",
  "startCatalogVersionPolling",
  "chat.loadFromDb",
  "knowledge.loadDocuments",
  "syncProviderKeysFromKQ1",
]);

const splash = () => document.querySelector("[data-vhx-splash]") !== null;

let warnings: string[];
beforeEach(() => {
  rig.calls.length = 0;
  rig.held.length = 0;
  localStorage.clear();
  useSettingsStore.setState({ ...useSettingsStore.getInitialState() });
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...a: unknown[]) => void warnings.push(a.map(String).join(" ")));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount() {
  return render(
    <MemoryRouter initialEntries={["/quickchat"]}>
      <App />
    </MemoryRouter>,
  );
}

const PROFILE = {
  creditBalance: 7.5,
  bonusRemainingUsd: 0,
  totalAvailableUsd: 7.5,
  email: "ada@example.org",
  name: "Ada",
  preferredLanguage: "nb",
  lowBalanceLevel: "warn",
};

describe("start-up", () => {
  it("mount runs the window's steps in their order; the sign-in sequence starts among them", async () => {
    const view = mount();
    expect(rig.calls).toEqual([
      "getDb",
      "loadModels",
      "startOutboxWorker",
      "hydrateSecretsFromKeychain",
      "installApiSettingsFocusSync",
      "bootstrapDesignTokens",
      "installDesignTokensFocusSync",
      "startCatalogVersionPolling",
    ]);
    // the model lists load one after the other
    await answer("loadModels");
    await answer("loadPreferences");
    expect(rig.calls.slice(-2)).toEqual(["loadPreferences", "loadAllowedModels"]);
    rig.calls.length = 0;
    view.unmount();
    expect(rig.calls).toEqual(["stopSilentRenewTimer", "stopCatalogVersionPolling", "stopFocusSync", "stopTokenSync"]);
  });

  it("signed in: each awaited step finishes before the next; the splash ends after the account pull", async () => {
    mount();
    const order: [string, unknown][] = [
      ["hydrateSecretsFromKeychain", undefined],
      ["ensureSqliteDbKey", "k"],
      ["loadSetting", "stored@example.org"],
      ["isAuthenticated", true],
      ["syncUserIdFromIdToken", undefined],
      ["fetchVarnKey", "vk-1"],
      ["fetchExchangeRates", undefined],
      ["fetchProfile", PROFILE],
    ];
    for (const [name, value] of order) {
      expect(sequenceCalls().at(-1)).toBe(name);
      expect(splash()).toBe(true);
      await answer(name, value);
    }
    expect(sequenceCalls()).toEqual([
      "hydrateSecretsFromKeychain",
      "ensureSqliteDbKey",
      "loadSetting",
      "isAuthenticated",
      "startSilentRenewTimer",
      "syncUserIdFromIdToken",
      "fetchVarnKey",
      "fetchExchangeRates",
      "fetchProfile",
      "bootstrapApiSettings",
    ]);
    expect(rig.held.find((h) => h.name === "loadSetting")).toBeUndefined();
    expect(rig.held.find((h) => h.name === "bootstrapApiSettings")?.args).toEqual([true]);
    expect(splash()).toBe(true);
    const s = useSettingsStore.getState();
    expect(s).toMatchObject({
      isConnectedToTolmar: true,
      welcomeBackPending: true,
      varnApiKey: "vk-1",
      creditBalance: 7.5,
      userEmail: "ada@example.org",
      userName: "Ada",
      language: "nb",
      lowBalanceLevel: "warn",
    });
    // the connected stores load as soon as the user counts as connected; the key merge runs too
    expect(rig.calls).toEqual(
      expect.arrayContaining(["chat.loadFromDb", "knowledge.loadDocuments", "syncProviderKeysFromKQ1"]),
    );
    await answer("bootstrapApiSettings", undefined, true);
    expect(splash()).toBe(false);
    expect(warnings).toContain("[App] apiSettings bootstrap skipped: bootstrapApiSettings failed");
  });

  it("signed out: the splash ends after the stored e-mail and the sign-in check; nothing else is asked", async () => {
    mount();
    await answer("hydrateSecretsFromKeychain");
    await answer("ensureSqliteDbKey", undefined, true);
    expect(warnings).toContain("[App] ensureSqliteDbKey failed: ensureSqliteDbKey failed");
    await answer("loadSetting", null);
    await answer("isAuthenticated", false);
    expect(splash()).toBe(false);
    // the routed quick-chat screen (a module loaded on first use) reads the keychain once more as it mounts
    await waitFor(
      () =>
        expect(sequenceCalls()).toEqual([
          "hydrateSecretsFromKeychain",
          "ensureSqliteDbKey",
          "loadSetting",
          "isAuthenticated",
          "hydrateSecretsFromKeychain",
        ]),
      { timeout: 20000 },
    );
    expect(useSettingsStore.getState().isConnectedToTolmar).toBe(false);
  });

  it("a stored gateway key alone counts as connected; a failed credential read is logged and the check still runs", async () => {
    useSettingsStore.setState({ varnApiKey: "vk-stored" });
    mount();
    await answer("hydrateSecretsFromKeychain", undefined, true);
    expect(warnings).toContain("[App] Startup sync skipped: hydrateSecretsFromKeychain failed");
    await answer("isAuthenticated", false);
    expect(splash()).toBe(false);
    // the failure skipped the key check of the same block, so nothing marked the user connected
    expect(useSettingsStore.getState().isConnectedToTolmar).toBe(false);
    cleanup();
    rig.calls.length = 0;
    rig.held.length = 0;
    mount();
    await answer("hydrateSecretsFromKeychain");
    await answer("ensureSqliteDbKey");
    expect(useSettingsStore.getState().isConnectedToTolmar).toBe(true);
    await answer("loadSetting", "");
    await answer("isAuthenticated", false);
    expect(rig.calls).not.toContain("startSilentRenewTimer");
    expect(useSettingsStore.getState().welcomeBackPending).toBe(false);
  });

  it("a failed profile is tried again after 2 s and 5 s; a sign-out in between ends the retries", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const run = async (signOutAt: number | null) => {
      rig.calls.length = 0;
      rig.held.length = 0;
      mount();
      for (const [name, value] of [
        ["hydrateSecretsFromKeychain", undefined],
        ["ensureSqliteDbKey", undefined],
        ["loadSetting", null],
        ["isAuthenticated", true],
        ["syncUserIdFromIdToken", undefined],
        ["fetchVarnKey", null],
        ["fetchExchangeRates", undefined],
        ["fetchProfile", null],
      ] as const)
        await answer(name, value);
      await answer("bootstrapApiSettings");
      expect(splash()).toBe(false);
      const profiles = () => rig.calls.filter((c) => c === "fetchProfile").length;
      for (const [i, wait] of [2_000, 5_000].entries()) {
        await act(async () => vi.advanceTimersByTime(wait - 1));
        expect(rig.held.some((h) => h.name === "isAuthenticated")).toBe(false);
        await act(async () => vi.advanceTimersByTime(1));
        await answer("isAuthenticated", signOutAt !== i);
        if (signOutAt === i) break;
        await answer("fetchProfile", null);
      }
      await act(async () => vi.advanceTimersByTime(20_000));
      const n = profiles();
      cleanup();
      return n;
    };
    expect(await run(null)).toBe(3);
    expect(await run(1)).toBe(2);
    expect(await run(0)).toBe(1);
  });
});

describe("pushes of theme, language and currency", () => {
  it("nothing before the first connection; then only a change from the value recorded at connection", async () => {
    mount();
    await answer("hydrateSecretsFromKeychain");
    await answer("ensureSqliteDbKey");
    await answer("loadSetting", null);
    await answer("isAuthenticated", false);
    const pushes = () => rig.calls.filter((c) => c.startsWith("push"));
    const set = async (fields: Partial<ReturnType<typeof useSettingsStore.getState>>) =>
      act(async () => void useSettingsStore.setState(fields));

    await set({ theme: "light", language: "nb" });
    expect(pushes()).toEqual([]);
    // the first run while connected records the values of that moment
    await set({ isConnectedToTolmar: true });
    expect(pushes()).toEqual([]);
    await set({ theme: "dark" });
    expect(pushes()).toEqual(["pushTheme"]);
    expect(rig.held.find((h) => h.name === "pushTheme")?.args).toEqual(["dark"]);
    // changes while disconnected go out on the next connection; the markers outlive a logout
    await set({ isConnectedToTolmar: false });
    await set({ currency: "nok", language: "en" });
    expect(pushes()).toEqual(["pushTheme"]);
    await set({ language: "nb" });
    await set({ isConnectedToTolmar: true });
    expect(pushes()).toEqual(["pushTheme", "pushCurrency"]);
  });

  it("the document's theme class and language follow the settings", async () => {
    mount();
    await act(async () => void useSettingsStore.setState({ theme: "light", language: "nb" }));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(document.documentElement.lang).toBe("no");
    await act(async () => void useSettingsStore.setState({ theme: "dark", language: "en" }));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.lang).toBe("en");
  });
});
