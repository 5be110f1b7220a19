// The settings store on the page's local storage: defaults, migration of older items, corrupt
// items, round trips, two windows, the setters and their credential side effects, derived URLs.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCredentialStore, createTestBridge, installBridge, type TestBridge } from "./bridge";
import { captureConsole, tempDataDir } from "./helpers";

type StoreModule = typeof import("@/store/settingsStore") & typeof import("@/lib/settingsSecrets");
type UrlsModule = typeof import("@/lib/urls");

const KEY = "vhx-settings";
let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;
let log: ReturnType<typeof captureConsole>;

/**
 * A window starting: its own instance of the store, hydrated from local storage as it is now, with
 * the services that keep its secrets wired as the start-up does it.
 */
async function startWindow(): Promise<StoreModule & { urls: UrlsModule }> {
  vi.resetModules();
  const store = await import("@/store/settingsStore");
  const secrets = await import("@/lib/settingsSecrets");
  const urls = await import("@/lib/urls");
  (await import("@/shell/wiring")).wireServices();
  return { ...store, ...secrets, urls };
}

function stored(): { state: Record<string, unknown>; version: number } | null {
  const raw = localStorage.getItem(KEY);
  return raw === null ? null : JSON.parse(raw);
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  localStorage.clear();
  data = tempDataDir();
  bridge = createTestBridge({ dataDir: data.dir, credentials: createCredentialStore() });
  installBridge(bridge);
  log = captureConsole();
});

afterEach(async () => {
  log.restore();
  await bridge.close();
  installBridge(undefined);
  data.remove();
});

describe("loading", () => {
  it("without a stored item every field has its default and nothing is written", async () => {
    const { useSettingsStore, SETTINGS_DEFAULTS } = await startWindow();
    const s = useSettingsStore.getState();
    for (const [k, v] of Object.entries(SETTINGS_DEFAULTS)) expect(s[k as keyof typeof s], k).toEqual(v);
    expect(s).toMatchObject({
      usdToNokRate: 9.25,
      syncFrequency: "live",
      showSavingsBox: true,
      varnEndpoint: "https://api.orvek.example",
      authUrl: "https://tolmar.example/api/auth",
    });
    expect(stored()).toBeNull();
  });

  const older = {
    theme: "light",
    currency: "nok",
    language: "nb",
    varnApiKey: "sk-old",
    providerKeys: [{ provider: "openai", key: "sk-p", active: true }],
    sidebarCollapsed: true,
  };

  it.each([
    [0, { apiMode: "varn-credits", useProxy: true, varnEndpoint: "https://api.orvek.example" }, true],
    [2, { apiMode: "varn-credits", useProxy: true, varnEndpoint: "https://api.orvek.example" }, true],
    [3, { apiMode: "varn-credits", useProxy: true, varnEndpoint: "https://api.orvek.example" }, false],
    [4, {}, false],
  ])("an item of version %i is migrated and written back at version 5", async (version, filled, dropsSecrets) => {
    localStorage.setItem(KEY, JSON.stringify({ state: older, version }));
    const { useSettingsStore } = await startWindow();
    const s = useSettingsStore.getState();
    expect(s).toMatchObject({
      theme: "light",
      currency: "nok",
      sidebarCollapsed: true,
      language: "en",
      varnApiKey: "",
      providerKeys: [],
    });
    const item = stored();
    expect(item?.version).toBe(5);
    expect(item?.state).toMatchObject({ theme: "light", currency: "nok", sidebarCollapsed: true, ...filled });
    for (const gone of ["language", "varnApiKey", "providerKeys"]) expect(item?.state, gone).not.toHaveProperty(gone);
    if (dropsSecrets) expect(s.apiMode).toBe("varn-credits");
  });

  it("a version below 3 keeps an apiMode, proxy switch and endpoint that are there", async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        state: { apiMode: "own-key", useProxy: false, varnEndpoint: "https://gw.example" },
        version: 1,
      }),
    );
    const { useSettingsStore } = await startWindow();
    expect(useSettingsStore.getState()).toMatchObject({
      apiMode: "own-key",
      useProxy: false,
      varnEndpoint: "https://gw.example",
    });
  });

  it.each([
    ["text that is not JSON", "{not json", []],
    [
      "a state that is a string (older version)",
      JSON.stringify({ state: "oops", version: 4 }),
      ["[settingsStore] migrate: persisted state is not an object, resetting"],
    ],
    ["a state that is a string (current version)", JSON.stringify({ state: "oops", version: 5 }), []],
    [
      "a state that is null",
      JSON.stringify({ state: null, version: 2 }),
      ["[settingsStore] migrate: persisted state is not an object, resetting"],
    ],
  ])("%s gives the defaults", async (_label, raw, warnings) => {
    localStorage.setItem(KEY, raw);
    const { useSettingsStore, SETTINGS_DEFAULTS } = await startWindow();
    const s = useSettingsStore.getState();
    for (const [k, v] of Object.entries(SETTINGS_DEFAULTS)) expect(s[k as keyof typeof s], k).toEqual(v);
    expect(typeof s.toggleTheme).toBe("function");
    expect(log.lines).toEqual(warnings);
  });

  it("a stored member that is no saved field never replaces an action or a secret", async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        state: { theme: "light", toggleTheme: "x", varnApiKey: "sk-x", creditBalance: 99 },
        version: 5,
      }),
    );
    const { useSettingsStore } = await startWindow();
    const s = useSettingsStore.getState();
    expect(s.theme).toBe("light");
    expect(s.varnApiKey).toBe("");
    expect(s.creditBalance).toBe(0);
    s.toggleTheme();
    expect(useSettingsStore.getState().theme).toBe("dark");
  });

  it("a version that is not a number counts as current", async () => {
    localStorage.setItem(KEY, JSON.stringify({ state: { language: "nb", theme: "light" }, version: "5" }));
    const { useSettingsStore } = await startWindow();
    expect(useSettingsStore.getState().theme).toBe("light");
  });
});

describe("saving", () => {
  it("writes every saved field after a change, none of the session fields, and a new window reads them back", async () => {
    const w = await startWindow();
    const s = w.useSettingsStore.getState();
    s.toggleTheme();
    s.setCurrency("usd");
    s.setLanguage("nb");
    s.setCreditBalance(12.5);
    s.toggleSidebarGroup("economy");
    s.setRateLimitInfo({ retryAfterSec: 30, limit: 60 });
    s.setShowBuyCreditsModal(true, "lowBalance");
    s.setVarnApiKey("sk-live-gateway");
    await settle();
    const item = stored()!;
    expect(item.version).toBe(5);
    expect(Object.keys(item.state).sort()).toEqual([...w.SAVED_FIELDS].sort());
    expect(JSON.stringify(item)).not.toContain("sk-live-gateway");
    expect(item.state).toMatchObject({
      theme: "light",
      currency: "usd",
      buyCreditsReason: "lowBalance",
      sidebarGroupCollapsed: { economy: true },
    });

    const again = await startWindow();
    expect(again.useSettingsStore.getState()).toMatchObject({
      theme: "light",
      currency: "usd",
      language: "en",
      creditBalance: 0,
      showBuyCreditsModal: false,
      varnApiKey: "",
      rateLimitInfo: { retryAfterSec: 30, limit: 60, setAt: expect.any(Number) },
    });
  });

  it("a setter given the value the field holds makes no new state, so nothing is saved or woken", async () => {
    const w = await startWindow();
    const s = () => w.useSettingsStore.getState();
    s().setKq1Reachable(true);
    s().setCurrency("nok");
    await settle();
    const before = s();
    const woken = vi.fn();
    const stop = w.useSettingsStore.subscribe(woken);
    try {
      // the connectivity probe reports the same reachability at every probe
      s().setKq1Reachable(true);
      s().setCurrency("nok");
      s().setCreditBalance(s().creditBalance);
      await settle();
      expect(woken).not.toHaveBeenCalled();
      expect(s()).toBe(before);
      s().setKq1Reachable(false);
      await settle();
      expect(woken).toHaveBeenCalledTimes(1);
      expect(s().isKq1Reachable).toBe(false);
    } finally {
      stop();
    }
  });

  it("the other window sees a change through the storage event", async () => {
    const main = await startWindow();
    const quick = await startWindow();
    expect(main.useSettingsStore).not.toBe(quick.useSettingsStore);
    const stop = quick.followSettingsOfOtherWindows();
    main.useSettingsStore.getState().toggleTheme();
    main.useSettingsStore.getState().setCurrency("nok");
    expect(quick.useSettingsStore.getState().theme).toBe("dark");
    // the web view delivers the event to the other window only
    window.dispatchEvent(new StorageEvent("storage", { key: KEY, newValue: localStorage.getItem(KEY) }));
    await settle();
    expect(quick.useSettingsStore.getState()).toMatchObject({ theme: "light", currency: "nok" });
    stop();
    main.useSettingsStore.getState().toggleTheme();
    window.dispatchEvent(new StorageEvent("storage", { key: KEY }));
    await settle();
    expect(quick.useSettingsStore.getState().theme).toBe("light");
  });
});

describe("setters", () => {
  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])("a rate of %s leaves the rate unchanged", async (rate) => {
    const { useSettingsStore } = await startWindow();
    useSettingsStore.getState().setUsdToNokRate(10.5);
    const before = useSettingsStore.getState().usdToNokRateFetchedAt;
    useSettingsStore.getState().setUsdToNokRate(rate);
    expect(useSettingsStore.getState()).toMatchObject({ usdToNokRate: 10.5, usdToNokRateFetchedAt: before });
    expect(log.lines).toEqual([`[settingsStore] setUsdToNokRate: ignoring invalid rate ${rate}`]);
  });

  it("the buy-credits dialog, the sidebar groups and the discount", async () => {
    const { useSettingsStore } = await startWindow();
    const s = () => useSettingsStore.getState();
    s().setShowBuyCreditsModal(true);
    expect(s()).toMatchObject({ showBuyCreditsModal: true, buyCreditsReason: "userInitiated" });
    s().setShowBuyCreditsModal(false, "lowBalance");
    expect(s()).toMatchObject({ showBuyCreditsModal: false, buyCreditsReason: null });
    s().toggleSidebarGroup("tools");
    s().toggleSidebarGroup("tools");
    s().toggleSidebarGroup("economy");
    expect(s().sidebarGroupCollapsed).toEqual({ tools: false, economy: true });
    s().setAllSidebarGroupsCollapsed(true);
    expect(s().sidebarGroupCollapsed).toEqual({ tools: true, economy: true, reportsLogs: true });
    s().setEnterpriseDiscount(15);
    expect(s()).toMatchObject({
      enterpriseDiscountPct: 15,
      enterpriseDiscountReason: null,
      enterpriseDiscountSetAt: null,
    });
  });
});

describe("secrets in the credential store", () => {
  const creds = () => bridge.credentials.entries;

  it("the gateway key is written, and deleted when emptied; a failing write is logged and the state stands", async () => {
    const { useSettingsStore } = await startWindow();
    useSettingsStore.getState().setVarnApiKey("sk-gw-1");
    await settle();
    expect(creds().get("VARN_API_KEY")).toBe("sk-gw-1");
    useSettingsStore.getState().setVarnApiKey("");
    await settle();
    expect(creds().has("VARN_API_KEY")).toBe(false);
    bridge.credentials.failWhen(() => "keyring locked");
    useSettingsStore.getState().setVarnApiKey("sk-gw-2");
    await settle();
    expect(useSettingsStore.getState().varnApiKey).toBe("sk-gw-2");
    expect(log.lines).toEqual([
      "[credentials] Failed to persist VARN_API_KEY: Failed to store credential: keyring locked",
    ]);
  });

  it("every provider's key is kept and comes back after a restart", async () => {
    const first = await startWindow();
    const s = first.useSettingsStore.getState();
    s.addProviderKey("anthropic", "sk-ant-1");
    s.addProviderKey("mistral", "ms-key-123456");
    s.addProviderKey("google", "AIza-key");
    s.toggleProviderKeyActive("google");
    s.addProviderKey("anthropic", "sk-ant-2");
    await settle();
    expect(first.useSettingsStore.getState().providerKeys.map((e) => [e.provider, e.active, e.keyPrefix])).toEqual([
      ["mistral", true, "ms-key-1…"],
      ["google", false, "AIza-key…"],
      ["anthropic", true, "sk-ant-2…"],
    ]);
    expect(creds().get("PROVIDER_API_KEY_MISTRAL")).toBe('{"k":"ms-key-123456","a":true}');
    expect(creds().get("PROVIDER_API_KEY_GOOGLE")).toBe('{"k":"AIza-key","a":false}');

    const restarted = await startWindow();
    await restarted.hydrateSecretsFromKeychain();
    expect(restarted.useSettingsStore.getState().providerKeys).toEqual([
      { provider: "anthropic", key: "sk-ant-2", active: true },
      { provider: "mistral", key: "ms-key-123456", active: true },
      { provider: "google", key: "AIza-key", active: false },
    ]);

    restarted.useSettingsStore.getState().removeProviderKey("mistral");
    restarted.useSettingsStore.getState().updateProviderKey("google", "AIza-new");
    await settle();
    expect(creds().has("PROVIDER_API_KEY_MISTRAL")).toBe(false);
    expect(creds().get("PROVIDER_API_KEY_GOOGLE")).toBe('{"k":"AIza-new","a":false}');
    const third = await startWindow();
    await third.hydrateSecretsFromKeychain();
    expect(third.useSettingsStore.getState().providerKeys.map((e) => e.provider)).toEqual(["anthropic", "google"]);
  });

  it("hydration with no credentials empties the in-memory secrets", async () => {
    const { useSettingsStore, hydrateSecretsFromKeychain } = await startWindow();
    useSettingsStore.setState({ varnApiKey: "x", providerKeys: [{ provider: "mistral", key: "k", active: true }] });
    await hydrateSecretsFromKeychain();
    expect(useSettingsStore.getState()).toMatchObject({ varnApiKey: "", providerKeys: [] });
  });

  it.each([
    ["", { key: "", active: true }],
    ["sk-plain", { key: "sk-plain", active: true }],
    ['{"k":"sk-1","a":false}', { key: "sk-1", active: false }],
    ['{"k":"sk-\\"q","a":true}', { key: 'sk-"q', active: true }],
    ['{"k":"sk-1","a":"no"}', { key: "sk-1", active: true }],
    ['{"a":false}', { key: "", active: false }],
    ["{broken", { key: "{broken", active: true }],
  ])("the provider credential %j decodes as %j", async (text, expected) => {
    const { decodeProviderKeyCredential, encodeProviderKeyCredential } = await startWindow();
    expect(decodeProviderKeyCredential(text)).toEqual(expected);
    if (expected.key)
      expect(decodeProviderKeyCredential(encodeProviderKeyCredential(expected.key, expected.active))).toEqual(expected);
    else expect(encodeProviderKeyCredential("", expected.active)).toBe("");
  });
});

describe("derived URLs and opening links", () => {
  it.each([
    ["", "https://tolmar.example"],
    ["https://tolmar.example/api/auth", "https://tolmar.example"],
    ["http://localhost:5000/api/auth", "http://localhost:5000"],
    ["not a url", "https://tolmar.example"],
  ])("authUrl %j gives the web-API base %s", async (authUrl, base) => {
    const { useSettingsStore, getWebApiBase, getOidcAuthority } = await startWindow();
    useSettingsStore.getState().setAuthUrl(authUrl);
    expect(getWebApiBase()).toBe(base);
    expect(getOidcAuthority()).toBe(base + "/");
  });

  it.each([
    ["/Customer/Billing", "en", "https://tolmar.example/Customer/Billing?culture=en-US&theme=dark"],
    ["/register", "nb", "https://tolmar.example/register?culture=nb-NO&theme=dark&app=VHX"],
    [
      "https://tolmar.example/Account/Register?culture=x",
      "en",
      "https://tolmar.example/Account/Register?culture=en-US&theme=dark&app=VHX",
    ],
    ["/registration", "en", "https://tolmar.example/registration?culture=en-US&theme=dark"],
    ["mailto:support@tolmar.example", "en", "mailto:support@tolmar.example"],
    ["https://example.org/a?b=c", "en", "https://example.org/a?b=c"],
  ])("%s opens as %s", async (target, language, opened) => {
    const { useSettingsStore, urls } = await startWindow();
    useSettingsStore.setState({ language: language as "en" | "nb" });
    await urls.openTolmarUrl(target);
    expect(bridge.opened).toEqual([opened]);
  });

  it.each(["file:///etc/passwd", "javascript:alert(1)", "vhx://localhost/x"])("%s opens nothing", async (target) => {
    const { urls } = await startWindow();
    await urls.openTolmarUrl(target);
    expect(bridge.opened).toEqual([]);
    expect(log.lines).toEqual([`[urls] refusing to open unsafe URL scheme: ${target}`]);
  });

  it("falls back to a new window when the shell cannot open the link", async () => {
    const { urls } = await startWindow();
    installBridge(undefined);
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await urls.openTolmarUrl("/Customer/Profile");
    expect(open).toHaveBeenCalledWith("https://tolmar.example/Customer/Profile?culture=en-US&theme=dark", "_blank");
    open.mockRestore();
  });

  it("the user link opens the logout page with the return path and the e-mail", async () => {
    const { useSettingsStore, urls } = await startWindow();
    useSettingsStore.getState().setUserEmail("ola@example.no");
    await urls.openTolmarUserLink("/agent/dashboard");
    expect(bridge.opened).toEqual([
      "https://tolmar.example/Account/Logout?ReturnUrl=%2Fagent%2Fdashboard&vhxUser=ola%40example.no&culture=en-US&theme=dark",
    ]);
  });
});
