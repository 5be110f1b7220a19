// The model picker: the shown model and its fallback, the sections, the warning blocks, disabled
// rows, the choice with its touch, and the catalog refresh on focus (once a minute) and by button.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelInfo, ModelPreference } from "@/store/modelStore";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { fakeTimers, flush, json, until } from "@/test/services";
import { pickerSections, shownModel, warningBlock } from "./sections";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
});
afterEach(async () => {
  cleanup();
  await flush(20);
  await c.close();
});

const model = (id: string, over: Partial<ModelInfo> = {}): ModelInfo => ({
  id,
  name: `Model ${id}`,
  provider: "Acme",
  providerKey: "acme",
  inputPricePer1k: 0.0025,
  outputPricePer1k: 0.01,
  available: true,
  ...over,
});
const NOW = Date.UTC(2026, 4, 10, 12);
const DAY = 86_400_000;
const pref = (modelId: string, over: Partial<ModelPreference> = {}): ModelPreference => ({
  modelId,
  isHidden: false,
  isFavorite: false,
  sortOrder: null,
  lastUsedUtc: null,
  ...over,
});
const used = (daysAgo: number) => new Date(NOW - daysAgo * DAY).toISOString();
const ids = (l: ModelInfo[]) => l.map((m) => m.id);

describe("sections", () => {
  const list = ["a", "b", "c", "d", "e", "f", "g", "h", "i"].map((id) => model(id));
  const cases: {
    name: string;
    prefs: ModelPreference[];
    want: { favourites: string[]; recent: string[]; all: string[] };
  }[] = [
    {
      name: "a favourite, 6 and 8 days ago",
      prefs: [
        pref("b", { isFavorite: true, lastUsedUtc: used(1) }),
        pref("c", { lastUsedUtc: used(6) }),
        pref("d", { lastUsedUtc: used(8) }),
      ],
      want: { favourites: ["b"], recent: ["c"], all: ["a", "d", "e", "f", "g", "h", "i"] },
    },
    {
      name: "seven used this week give the first five",
      prefs: ["a", "b", "c", "d", "e", "f", "g"].map((id, i) => pref(id, { lastUsedUtc: used(i % 3) })),
      want: { favourites: [], recent: ["a", "b", "c", "d", "e"], all: ["f", "g", "h", "i"] },
    },
    {
      name: "exactly 7 days ago is not recent; a bad date neither",
      prefs: [pref("a", { lastUsedUtc: used(7) }), pref("b", { lastUsedUtc: "yesterday" })],
      want: { favourites: [], recent: [], all: ["a", "b", "c", "d", "e", "f", "g", "h", "i"] },
    },
  ];
  for (const k of cases)
    it(k.name, () => {
      const s = pickerSections(list, k.prefs, NOW);
      expect({ favourites: ids(s.favourites), recent: ids(s.recent), all: ids(s.all) }).toEqual(k.want);
    });

  it("the shown model: the selected enabled one, else the first enabled, else a placeholder", () => {
    const l = [model("x", { disabledReason: "low-balance" }), model("y"), model("z")];
    expect(shownModel(l, "z", true)).toEqual({ kind: "model", model: l[2] });
    expect(shownModel(l, "x", true)).toEqual({ kind: "model", model: l[1] });
    expect(shownModel([l[0]], "x", true)).toEqual({ kind: "none" });
    expect(shownModel([], "x", false)).toEqual({ kind: "loading" });
  });

  const blocks: [ModelInfo["disabledReason"][], string | null][] = [
    [["low-balance", "low-balance"], "low-balance"],
    [["no-provider-key", "no-provider-key"], "no-provider-key"],
    [["low-balance", "no-provider-key"], null],
    [["low-balance", undefined], null],
    [["deprecated"], null],
    [[], null],
  ];
  for (const [reasons, want] of blocks)
    it(`block for ${JSON.stringify(reasons)}`, () =>
      expect(warningBlock(reasons.map((r, i) => model(String(i), { disabledReason: r })))).toBe(want));
});

async function mount() {
  const { ModelPicker } = await import("./ModelPicker");
  const stores = {
    chat: (await import("@/store/chatStore")).useChatStore,
    models: (await import("@/store/modelStore")).useModelStore,
    settings: (await import("@/store/settingsStore")).useSettingsStore,
  };
  stores.settings.setState({
    language: "en",
    currency: "usd",
    apiMode: "varn-credits",
    useProxy: true,
    creditBalance: 10,
    providerKeys: [],
  });
  let path = "";
  function Where() {
    path = useLocation().pathname + useLocation().search;
    return null;
  }
  const view = () =>
    render(
      <MemoryRouter initialEntries={["/chat"]}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <ModelPicker />
                <Where />
              </>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
  return { ...stores, view, path: () => path };
}

const openPicker = () => fireEvent.click(screen.getByTestId("model-picker-button"));
const sectionLabels = () =>
  [...document.querySelectorAll("[data-section]")].map((s) => [
    s.getAttribute("data-section"),
    s.querySelector("div.uppercase")?.textContent ?? null,
  ]);

describe("drawing and choosing", () => {
  it("the disabled selected model is not shown but stays selected; rows, prices and tier", async () => {
    const s = await mount();
    s.models.setState({
      models: [model("old", { available: false }), model("m1", { tier: "fast" }), model("m2")],
      preferences: [],
    });
    s.chat.setState({ selectedModelId: "old" });
    s.view();
    expect(screen.getByTestId("model-picker-button").textContent).toBe("Model m1Acme");
    expect(s.chat.getState().selectedModelId).toBe("old");
    openPicker();
    const rows = screen.getAllByRole("option");
    expect(rows.map((r) => r.textContent)).toEqual([
      "Model m1Acmefast$0.002500/1K",
      "Model m2Acme$0.002500/1K",
      "Model oldAcmeDeprecated$0.002500/1K",
    ]);
    expect(rows[2].getAttribute("title")).toBe("This model is deprecated by the provider.");
    fireEvent.click(rows[2]);
    expect(s.chat.getState().selectedModelId).toBe("old");
    expect(screen.queryByTestId("model-picker")).not.toBeNull();
    fireEvent.click(document.body);
    expect(screen.queryByTestId("model-picker")).not.toBeNull();
    c.web.on("POST", WEB_BASE + "/api/me/model-preferences/touch", json(204, ""));
    fireEvent.click(rows[1]);
    expect(s.chat.getState().selectedModelId).toBe("m2");
    expect(screen.queryByTestId("model-picker")).toBeNull();
    await until(() => c.web.requests("POST", WEB_BASE + "/api/me/model-preferences/touch").length === 1, "the touch");
    expect(JSON.parse(c.web.requests("POST", WEB_BASE + "/api/me/model-preferences/touch")[0].body ?? "")).toEqual({
      app: "vhx",
      model_id: "m2",
    });
  });

  it("section labels: all models labelled only beside favourites or recent ones", async () => {
    const s = await mount();
    s.models.setState({ models: [model("a"), model("b")], preferences: [pref("a", { isFavorite: true })] });
    const { unmount } = s.view();
    openPicker();
    expect(sectionLabels()).toEqual([
      ["favourites", "Favorites"],
      ["all", "All models"],
    ]);
    unmount();
    s.models.setState({ preferences: [] });
    s.view();
    openPicker();
    expect(sectionLabels()).toEqual([["all", null]]);
  });

  it("no models yet: the waiting placeholder, disabled; none displayable: add a key", async () => {
    const s = await mount();
    s.models.setState({ models: [], preferences: [] });
    const { unmount } = s.view();
    const button = screen.getByTestId("model-picker-button") as HTMLButtonElement;
    expect(button.textContent).toBe("Loading models…");
    expect(button.disabled).toBe(true);
    unmount();
    s.models.setState({ models: [model("h")], preferences: [pref("h", { isHidden: true })] });
    s.view();
    expect(screen.getByTestId("model-picker-button").textContent).toBe("Pick a model");
    openPicker();
    expect(screen.getByText("Add API key")).toBeTruthy();
  });

  it("all low balance: the buy-credits block; all without keys: the providers block; mixed: none", async () => {
    const s = await mount();
    s.models.setState({ models: [model("a"), model("b")], preferences: [] });
    s.settings.setState({ creditBalance: 0 });
    const first = s.view();
    openPicker();
    expect(screen.getAllByRole("option").map((r) => r.getAttribute("title"))).toEqual([
      "Buy credits to use this model.",
      "Buy credits to use this model.",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Buy credits" }));
    expect(screen.queryByTestId("model-picker")).toBeNull();
    expect(s.settings.getState()).toMatchObject({ showBuyCreditsModal: true, buyCreditsReason: "userInitiated" });
    first.unmount();

    s.settings.setState({ apiMode: "own-key", useProxy: false, providerKeys: [] });
    const second = s.view();
    openPicker();
    expect(screen.getAllByRole("option")[0].getAttribute("title")).toBe(
      "Add a Acme API key in Settings to use this model.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Open Providers" }));
    expect(s.path()).toBe("/settings?tab=api-mode");
    expect(screen.queryByTestId("model-picker")).toBeNull();
    second.unmount();

    s.settings.setState({ apiMode: "varn-credits", creditBalance: 0 });
    s.models.setState({ models: [model("a"), model("gone", { available: false })] });
    s.view();
    openPicker();
    expect(screen.queryByTestId("picker-block")).toBeNull();
  });
});

describe("catalog refresh", () => {
  async function counting() {
    const s = await mount();
    s.models.setState({ models: [model("a")], preferences: [] });
    let loads = 0;
    const real = s.models.getState().loadModels;
    s.models.setState({
      loadModels: async () => {
        loads++;
        await real();
        s.models.setState({ models: [model("a")] });
      },
    });
    return { s, loads: () => loads };
  }
  const focus = () => act(() => void window.dispatchEvent(new Event("focus")));

  it("two focuses 30 s apart refresh once; after 60 s again", async () => {
    const { s, loads } = await counting();
    fakeTimers();
    vi.setSystemTime(NOW);
    s.view();
    focus();
    await until(() => loads() === 1, "the first refresh");
    vi.setSystemTime(NOW + 30_000);
    focus();
    await flush(20);
    expect(loads()).toBe(1);
    vi.setSystemTime(NOW + 60_000);
    focus();
    await until(() => loads() === 2, "the refresh after a minute");
  });

  it("the button refreshes without closing, and a focus within 60 s after it does nothing", async () => {
    const { s, loads } = await counting();
    fakeTimers();
    vi.setSystemTime(NOW);
    s.view();
    openPicker();
    fireEvent.click(screen.getByRole("button", { name: "Refresh model list" }));
    expect(screen.queryByTestId("model-picker")).not.toBeNull();
    await until(() => loads() === 1, "the button's refresh");
    vi.setSystemTime(NOW + 59_000);
    focus();
    await flush(20);
    expect(loads()).toBe(1);
  });

  it("the listener goes with the picker", async () => {
    const { s, loads } = await counting();
    s.view().unmount();
    focus();
    await flush(20);
    expect(loads()).toBe(0);
  });
});
