// The settings screen and its tabs on the rendered components: which tab an address shows, the
// payment-method switch and its banner, the worked example, the model list's filters and the
// notification switches.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Client } from "@/test/client";
import { json } from "@/test/services";
import { API, openAccountWindow, renderAt, settle } from "@/test/account";
import type { ModelInfo } from "@/store/modelStore";

let c: Client;

beforeEach(async () => {
  c = openAccountWindow();
  await c.wired;
  await (await import("@/lib/db")).getDb();
});
afterEach(async () => {
  cleanup();
  await c.close();
});

describe("the settings frame", () => {
  async function show(at: string) {
    const { SettingsView } = await import("./SettingsView");
    const r = renderAt(<SettingsView />, at, "/settings");
    await settle();
    return r;
  }
  const heading = () => screen.queryAllByRole("heading")[0]?.textContent ?? "";

  it.each([
    ["/settings", "Payment method"],
    ["/settings?tab=billing", "Payment method"],
    ["/settings?tab=nonsense", "Payment method"],
    ["/settings?tab=appearance", "Appearance"],
    ["/settings?tab=models", "Model preferences"],
    ["/settings?tab=notifications", "Notifications"],
    ["/settings?tab=agent", "Earn with Tolmar"],
    ["/settings?tab=profile", "Profile"],
  ])("%s shows %s", async (at, title) => {
    await show(at);
    expect(heading()).toBe(title);
  });

  it("an unknown or missing tab keeps the tab shown while the screen stays", async () => {
    const r = await show("/settings?tab=models");
    await r.go("/settings?tab=bogus");
    await settle();
    expect(heading()).toBe("Model preferences");
    await r.go("/settings");
    await settle();
    expect(heading()).toBe("Model preferences");
    await r.go("/settings?tab=appearance");
    await settle();
    expect(heading()).toBe("Appearance");
  });

  it.each([
    ["/settings?tab=account", "/profile"],
    ["/settings?tab=api-mode", "/settings/providers"],
  ])("%s is forwarded to %s, replacing the entry", async (at, to) => {
    const r = await show(at);
    expect(r.where.path).toBe(to);
    expect(r.where.action).toBe("REPLACE");
  });
});

describe("the billing tab", () => {
  const BS = API + "/me/billing-settings";
  const CT = API + "/me/customer-type";
  async function show(type: "api" | "credit", extra: Record<string, unknown> = {}) {
    c.web.on("GET", BS, json(200, { customer_type: type, ...extra }));
    const { BillingTab } = await import("./BillingTab");
    const r = renderAt(<BillingTab />, "/settings");
    await settle();
    const { useSettingsStore } = await import("@/store/settingsStore");
    return { r, store: useSettingsStore };
  }

  it.each([
    {
      from: "api",
      balance: 0,
      keys: [],
      title: "You are on credits — but your balance is empty",
      buttons: ["Buy credits"],
    },
    { from: "api", balance: 2, keys: [], title: "You are now on Tolmar credits", buttons: ["Go to chat"] },
    {
      from: "credit",
      balance: 0,
      keys: [{ provider: "openai", active: false }],
      title: "You are now on your own provider key",
      buttons: ["Add API key", "Go to chat"],
    },
    {
      from: "credit",
      balance: 0,
      keys: [{ provider: "openai", active: true }],
      title: "You are now on your own provider key",
      buttons: ["Go to chat"],
    },
  ] as const)("switching from $from with balance $balance: $title", async (row) => {
    const { r, store } = await show(row.from);
    act(() => store.getState().setCreditBalance(row.balance));
    c.web.on("PUT", CT, json(204, ""));
    c.web.on("PUT", API + "/me/api-settings", json(200, {}));
    c.web.on("GET", API + "/me/provider-keys", json(200, { keys: row.keys }));
    const target = row.from === "api" ? "credit" : "api";
    c.web.on("GET", BS, json(200, { customer_type: target }));
    fireEvent.click(screen.getByRole("button", { name: /Switch to/ }));
    const banner = await screen.findByRole("status");
    expect(banner.querySelector("h3")?.textContent).toBe(row.title);
    const names = [...banner.querySelectorAll("button")].map((b) => b.textContent);
    expect(names).toEqual([...row.buttons, "Close"]);
    expect(JSON.parse(c.web.requests("PUT", CT)[0].body as string)).toEqual({ customer_type: target });
    expect(store.getState().apiMode).toBe(target === "api" ? "own-key" : "varn-credits");
    await waitFor(() => expect(c.web.requests("PUT", API + "/me/api-settings")).toHaveLength(1));
    expect(screen.getByText("Payment method updated")).toBeTruthy();
    // the routing card follows the reloaded type
    await waitFor(() => expect(!!screen.queryByText("Direct to provider")).toBe(target === "api"));
    if (row.buttons[0] === "Buy credits") {
      fireEvent.click(screen.getByRole("button", { name: "Buy credits" }));
      expect(store.getState()).toMatchObject({ showBuyCreditsModal: true, buyCreditsReason: "lowBalance" });
    }
    void r;
  });

  it("a refused switch changes nothing", async () => {
    const { store } = await show("credit");
    c.web.on("PUT", CT, json(500, ""));
    fireEvent.click(screen.getByRole("button", { name: /Switch to own API keys/ }));
    expect(await screen.findByText("Could not save. Try again.")).toBeTruthy();
    expect(store.getState().apiMode).toBe("varn-credits");
    expect(screen.queryByRole("status")).toBeNull();
    expect(c.web.requests("PUT", API + "/me/api-settings")).toHaveLength(0);
    expect(document.querySelector(".text-2xl")?.textContent).toBe("Varn credits");
  });

  it("the split follows the settings; unreachable settings show the warning with a retry", async () => {
    await show("credit", { savings_share_customer: 0.7, savings_share_tolmar: 0.3 });
    expect(screen.getByTestId("split-customer").style.width).toBe("70%");
    expect(screen.getByTestId("split-tolmar").style.width).toBe("30%");
    expect(screen.getByText("Your share: 70%")).toBeTruthy();
    cleanup();
    c.web.on("GET", BS, json(503, ""));
    c.web.on("GET", API + "/billing/settings", json(503, ""));
    const { invalidateBillingSettings } = await import("@/lib/billingSettings");
    invalidateBillingSettings();
    const { BillingTab } = await import("./BillingTab");
    renderAt(<BillingTab />, "/settings");
    await settle();
    expect(screen.getByText(/Could not reach tolmar.example/)).toBeTruthy();
    expect(screen.getByTestId("split-customer").style.width).toBe("60%");
    c.web.on("GET", BS, json(200, { customer_type: "credit" }));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.queryByText(/Could not reach tolmar.example/)).toBeNull());
  });

  it("the worked example in dollars and in kroner", async () => {
    const { store } = await show("credit");
    const rows = () =>
      [
        ...screen.getByText("How the price is calculated").closest("section")!.querySelectorAll("div.justify-between"),
      ].map((d) => d.lastElementChild?.textContent);
    expect(rows()).toEqual([
      "$1.0000 = $0.200000 + $0.800000",
      "$0.520000 = $0.200000 + $0.800000 × 0.4",
      "$0.800000",
      "$0.480000 = $0.800000 × 0.6",
      "$0.320000 = $0.800000 × 0.4",
      "$0.480000",
    ]);
    act(() => store.getState().setCurrency("nok"));
    expect(rows().map((v) => v?.split(" = ")[0])).toEqual([
      "9.2500 kr",
      "4.8100 kr",
      "7.4000 kr",
      "4.4400 kr",
      "2.9600 kr",
      "4.4400 kr",
    ]);
  });

  it.each([
    [12.5, "−12.5%"],
    [7.123456, "−7.1235%"],
    [10, "−10%"],
    [0.10005, "−0.1001%"],
  ])("a discount of %s shows as %s", async (pct, shown) => {
    const { formatDiscount } = await import("./BillingTab");
    expect(formatDiscount(pct)).toBe(shown);
  });

  it("bonus boxes: only open grants", async () => {
    c.web.on(
      "GET",
      API + "/me/account-status",
      json(200, {
        bonus_grants: [
          { bonus_type: "credit", granted_usd: 1, consumed_usd: 0.25 },
          { bonus_type: "api", granted_usd: 10, consumed_usd: 10 },
          { bonus_type: "api", granted_usd: 10, consumed_usd: 2, fully_consumed: true },
          { bonus_type: "api", granted_usd: 10, consumed_usd: 4 },
        ],
      }),
    );
    await show("credit");
    const boxes = screen.getAllByText(/signup bonus/).map((h) => h.closest("section")!.textContent);
    expect(boxes).toHaveLength(2);
    expect(boxes[0]).toContain("Remaining: $0.750000");
    expect(boxes[1]).toContain("$10 signup bonus");
    expect(boxes[1]).toContain("Remaining: $6.0000");
  });
});

describe("the appearance tab", () => {
  it("sets the store only, the current theme's button changes nothing", async () => {
    const { AppearanceSettings } = await import("./AppearanceSettings");
    const { useSettingsStore } = await import("@/store/settingsStore");
    renderAt(<AppearanceSettings />, "/settings");
    const toggle = vi.spyOn(useSettingsStore.getState(), "toggleTheme");
    fireEvent.click(screen.getByRole("button", { name: "Dark" }));
    expect(toggle).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(useSettingsStore.getState().theme).toBe("light");
    fireEvent.change(screen.getByLabelText("Currency"), { target: { value: "nok" } });
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "nb" } });
    expect(useSettingsStore.getState()).toMatchObject({ currency: "nok", language: "nb" });
    const sw = screen.getByRole("switch");
    fireEvent.click(sw);
    expect(useSettingsStore.getState().showSavingsBox).toBe(false);
    expect(screen.getByText("Alt + L")).toBeTruthy();
  });
});

describe("the models tab", () => {
  const model = (id: string, over: Partial<ModelInfo> = {}): ModelInfo => ({
    id,
    name: id.toUpperCase(),
    provider: "Prov",
    providerKey: "openai",
    inputPricePer1k: 0.0025,
    outputPricePer1k: 0.01,
    available: true,
    categories: ["chat"],
    ...over,
  });
  const CATALOG: ModelInfo[] = [
    model("gpt-4o", { name: "GPT-4o", provider: "OpenAI", contextWindow: 128000, tier: "fast" }),
    model("claude", { name: "Claude", provider: "Anthropic", providerKey: "anthropic", categories: ["code"] }),
    model("old", { available: false }),
    model("cached", { categories: [] }),
    model("my model", { name: "My Model", provider: "Local" }),
  ];

  it.each([
    { name: "no filter", f: {}, want: ["gpt-4o", "claude", "cached", "my model"] },
    {
      name: "an empty allowed list filters nothing",
      f: { allowedIds: [] },
      want: ["gpt-4o", "claude", "cached", "my model"],
    },
    { name: "allowed ids", f: { allowedIds: ["claude", "old"] }, want: ["claude"] },
    {
      name: "own key: only active keys' providers",
      f: {
        apiMode: "own-key",
        providerKeys: [
          { provider: "anthropic", active: true },
          { provider: "openai", active: false },
        ],
      },
      want: ["claude"],
    },
    { name: "own key without keys", f: { apiMode: "own-key" }, want: [] },
    { name: "a category drops cached models", f: { category: "chat" }, want: ["gpt-4o", "my model"] },
    { name: "search any case by name, provider or id", f: { search: "GPT" }, want: ["gpt-4o"] },
    { name: "search by provider", f: { search: "anthro" }, want: ["claude"] },
    { name: "blanks filter nothing", f: { search: "   " }, want: ["gpt-4o", "claude", "cached", "my model"] },
    { name: "a trailing blank stays in the search", f: { search: "my " }, want: ["my model"] },
    { name: "hide hidden", f: { hideHidden: true }, want: ["gpt-4o", "cached", "my model"] },
  ] as const)("$name", async ({ f, want }) => {
    const { visibleModels } = await import("./ModelPreferencesSettings");
    const prefs = [{ modelId: "claude", isHidden: true, isFavorite: true, sortOrder: null, lastUsedUtc: null }];
    const got = visibleModels(CATALOG, prefs, {
      allowedIds: null,
      apiMode: "varn-credits",
      providerKeys: [],
      category: null,
      search: "",
      hideHidden: false,
      ...f,
    });
    expect(got.map((m) => m.id)).toEqual(want);
  });

  it("rows show prices and context; marks go to the store and the web API", async () => {
    const { useModelStore } = await import("@/store/modelStore");
    useModelStore.setState({ models: CATALOG, preferences: [] });
    c.web.on("PUT", API + "/me/model-preferences", json(200, {}));
    const { ModelPreferencesSettings } = await import("./ModelPreferencesSettings");
    renderAt(<ModelPreferencesSettings />, "/settings");
    await settle();
    const row = document.querySelector('[data-model-id="gpt-4o"]')!;
    expect(row.textContent).toContain("$0.002500/1K in · $0.010000/1K out · 128,000 ctx");
    fireEvent.click(row.querySelector('button[aria-label="Hide"]')!);
    expect(useModelStore.getState().preferences.find((p) => p.modelId === "gpt-4o")?.isHidden).toBe(true);
    expect(row.className).toContain("opacity-50");
    await waitFor(() => expect(c.web.requests("PUT", API + "/me/model-preferences")).toHaveLength(1));
    const sent = JSON.parse(c.web.requests("PUT", API + "/me/model-preferences")[0].body as string).preferences;
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ model_id: "gpt-4o", is_hidden: true, is_favorite: false });
  });
});

describe("the models tab with a long catalog", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  const many: ModelInfo[] = Array.from({ length: 1000 }, (_, i) => ({
    id: `bench-model-${i}`,
    name: `Bench model ${i}`,
    provider: "OpenAI",
    providerKey: "openai",
    inputPricePer1k: 0.0025,
    outputPricePer1k: 0.01,
    available: true,
  }));

  async function show() {
    // happy-dom lays nothing out: a settings pane 600 px high and rows 61 px high
    vi.stubGlobal("ResizeObserver", undefined);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "pane" ? 600 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-index") ? 61 : 0;
    });
    const { useModelStore } = await import("@/store/modelStore");
    useModelStore.setState({ models: many, preferences: [] });
    const { ModelPreferencesSettings } = await import("./ModelPreferencesSettings");
    renderAt(
      <div data-testid="pane" style={{ overflowY: "auto" }}>
        <ModelPreferencesSettings />
      </div>,
      "/settings",
    );
    await settle();
    const pane = screen.getByTestId("pane");
    const drawn = () => [...pane.querySelectorAll("[data-model-id]")].map((r) => r.getAttribute("data-model-id"));
    const scrollTo = (top: number) =>
      act(() => {
        pane.scrollTop = top;
        pane.dispatchEvent(new Event("scroll"));
      });
    return { pane, drawn, scrollTo };
  }

  it("draws a window of the rows; the search finds a model far outside it", async () => {
    const { drawn } = await show();
    expect(drawn().length).toBeGreaterThan(5);
    expect(drawn().length).toBeLessThan(40);
    expect(drawn()[0]).toBe("bench-model-0");
    expect(drawn()).not.toContain("bench-model-937");
    const search = screen.getByPlaceholderText(/Search by name/);
    fireEvent.change(search, { target: { value: "model 937" } });
    await waitFor(() => expect(drawn()).toEqual(["bench-model-937"]));
    // the row's own controls work there as anywhere
    fireEvent.click(screen.getByRole("button", { name: "Add to favourites" }));
    const { useModelStore } = await import("@/store/modelStore");
    expect(useModelStore.getState().preferences.find((p) => p.modelId === "bench-model-937")?.isFavorite).toBe(true);
    fireEvent.change(search, { target: { value: "" } });
    await waitFor(() => expect(drawn()[0]).toBe("bench-model-0"));
    expect(drawn().length).toBeLessThan(40);
  });

  it("the window follows the scroll and keeps a focused row drawn while it is scrolled away", async () => {
    const { drawn, scrollTo } = await show();
    const star = document.querySelector('[data-model-id="bench-model-3"] button') as HTMLButtonElement;
    act(() => star.focus());
    scrollTo(990 * 61);
    await waitFor(() => expect(drawn()).toContain("bench-model-999"));
    expect(drawn()).toContain("bench-model-3");
    expect(drawn()).not.toContain("bench-model-4");
    expect(drawn().length).toBeLessThan(40);
    expect(document.activeElement).toBe(star);
    expect(star.isConnected).toBe(true);
    // once focus has left, the far row goes like the others
    act(() => (screen.getByPlaceholderText(/Search by name/) as HTMLInputElement).focus());
    scrollTo(980 * 61);
    await waitFor(() => expect(drawn()).not.toContain("bench-model-3"));
  });
});

describe("the notifications tab", () => {
  const NP = API + "/me/notification-preferences";
  async function show() {
    const { NotificationSettings } = await import("./NotificationSettings");
    const r = renderAt(<NotificationSettings />, "/settings");
    await settle();
    return r;
  }
  const states = () => screen.getAllByRole("switch").map((s) => s.getAttribute("aria-checked"));

  it.each([
    ["only one key", { emailWarn: false }, ["false", "true", "true", "false"]],
    [
      "non-booleans keep the defaults",
      { emailWarn: "no", emailCritical: 0, emailEmpty: null, emailBonusHalfBurned: true },
      ["true", "true", "true", "true"],
    ],
  ])("%s", async (_, body, want) => {
    c.web.on("GET", NP, json(200, body));
    await show();
    expect(states()).toEqual(want);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a 404 shows the defaults read-only", async () => {
    c.web.on("GET", NP, json(404, ""));
    await show();
    expect(states()).toEqual(["true", "true", "true", "false"]);
    expect(screen.getByRole("alert").textContent).toContain("Preferences endpoint not yet deployed");
    for (const s of screen.getAllByRole("switch")) expect((s as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("saves the whole record; the notice goes after 2.5 s, also when saved again", async () => {
    c.web.on("GET", NP, json(200, {}));
    c.web.on("PUT", NP, json(204, ""));
    await show();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(screen.getAllByRole("switch")[3]);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(JSON.parse(c.web.requests("PUT", NP)[0].body as string)).toEqual({
      emailWarn: true,
      emailCritical: true,
      emailEmpty: true,
      emailBonusHalfBurned: true,
    });
    expect(screen.getByText("Saved")).toBeTruthy();
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    act(() => vi.advanceTimersByTime(1000));
    // the second save started its own 2.5 s
    expect(screen.getByText("Saved")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.queryByText("Saved")).toBeNull();
    c.web.on("PUT", NP, json(500, ""));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(screen.getByText("Could not save preferences. Try again.")).toBeTruthy();
    expect(screen.getAllByRole("switch")[3].getAttribute("aria-checked")).toBe("true");
    vi.useRealTimers();
  });
});
