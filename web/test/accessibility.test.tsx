// The accessibility engine (axe-core) over every screen of the route table and every dialog, in
// both themes: no serious or critical finding. Colour contrast is left to the real program (this
// document has no layout and no style sheet to measure). Beside the engine's rules, one of ours:
// a control named by aria-label or aria-labelledby has its visible text in that name (the engine's
// own rule cannot judge a short text such as "EN"). Each rule the screens keep has a small broken
// fixture below that shows the check catching it.
import { act, cleanup, render, waitFor } from "@testing-library/react";
import axe from "axe-core";
import { computeAccessibleName } from "dom-accessibility-api";
import { MemoryRouter } from "react-router";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { closeServices, flush, openServices, type ServiceSetup } from "./services";

const settle = (rounds: number) => act(async () => flush(rounds));

const OPTIONS: axe.RunOptions = {
  resultTypes: ["violations"],
  rules: { "color-contrast": { enabled: false }, "color-contrast-enhanced": { enabled: false } },
};

const CONTROLS = 'button, a[href], [role="button"], [role="link"], [role="option"], [role="tab"], [role="menuitem"]';
// compared without white space: a name spaces its parts where the text may run them together
const letters = (text: string) => text.replace(/\s+/g, "").toLowerCase();

/** Controls named apart from their content whose name leaves out what they show. */
function namesWithoutTheirText(): string[] {
  return [...document.querySelectorAll<HTMLElement>(CONTROLS)]
    .filter((el) => (el.hasAttribute("aria-label") || el.hasAttribute("aria-labelledby")) && !el.closest("[hidden]"))
    .flatMap((el) => {
      const shown = letters(el.textContent ?? "");
      const name = letters(computeAccessibleName(el));
      return shown === "" || name.includes(shown) ? [] : [`name-holds-visible-text ${el.outerHTML.slice(0, 120)}`];
    });
}

/** The serious and critical findings on the document, one line each: rule, target, summary. */
async function findings(): Promise<string[]> {
  // an element with the hidden attribute is not drawn (this document has no style sheet to say so)
  const result = await axe.run({ include: [document], exclude: [["[hidden]"]] } as axe.ElementContext, OPTIONS);
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} ${n.target.join(" ")}: ${n.failureSummary ?? v.help}`))
    .concat(namesWithoutTheirText());
}

let setup: ServiceSetup;

async function show(path: string, theme: "dark" | "light", language: "en" | "nb", connected = true) {
  const { useSettingsStore } = setup.w.settings;
  useSettingsStore.setState({ isConnectedToTolmar: connected, welcomeCompleted: connected, theme, language });
  // what the application root keeps on the document element
  document.documentElement.classList.toggle("dark", theme === "dark");
  document.documentElement.lang = language === "nb" ? "no" : "en";
  document.title = "Vuro Zerore";
  const { AppRoutes } = await import("@/shell/routes");
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <AppRoutes />
      </MemoryRouter>,
    );
  });
  // the screens are modules loaded on first use
  await waitFor(() => expect(document.querySelector("[data-vhx-screen-loading]")).toBeNull(), { timeout: 20000 });
  await settle(20);
}

const SCREENS = [
  "/chat",
  "/dashboard",
  "/lab",
  "/analytics",
  "/settings?tab=billing",
  "/settings?tab=appearance",
  "/settings?tab=models",
  "/settings?tab=notifications",
  "/settings?tab=agent",
  "/settings?tab=profile",
  "/settings/providers",
  "/settings/providers/openai",
  "/my-api-keys",
  "/profile",
  "/credit-balance",
  "/green-ai",
  "/knowledge",
  "/reports",
  "/reports/klima",
  "/reports/total",
  "/reports/models",
  "/reports/orvek",
  "/reports/compliance",
  "/logs",
  "/logs/requests",
  "/logs/audit",
  "/logs/recall",
  "/help",
  "/help/demo",
  "/quickchat",
];

// the dark theme in English, the light one in Norwegian: both themes, both dictionaries
const LOOKS = [
  { theme: "dark", language: "en" },
  { theme: "light", language: "nb" },
] as const;

describe("every screen and dialog, in both themes", () => {
  beforeAll(async () => {
    setup = await openServices();
  });
  afterEach(() => cleanup());
  afterAll(async () => {
    await closeServices(setup);
  });

  describe.each(LOOKS)("$theme theme, $language", ({ theme, language }) => {
    it.each(SCREENS)("%s", async (path) => {
      await show(path, theme, language);
      expect(await findings()).toEqual([]);
    });

    it("the sign-in screen", async () => {
      await show("/onboarding", theme, language, false);
      expect(await findings()).toEqual([]);
    });

    it("the model picker's open list", async () => {
      const { useModelStore } = await import("@/store/modelStore");
      const model = { providerKey: "openai", provider: "OpenAI", inputPricePer1k: 0.001, outputPricePer1k: 0.002 };
      useModelStore.setState({
        models: [
          { ...model, id: "gpt-4o", name: "GPT-4o", available: true, tier: "premium" },
          { ...model, id: "gpt-4o-mini", name: "GPT-4o mini", available: true, disabledReason: "low-balance" },
        ],
        preferences: [{ modelId: "gpt-4o", isFavorite: true }] as never,
      });
      await show("/chat", theme, language);
      await act(async () => {
        (document.querySelector('[data-testid="model-picker-button"]') as HTMLButtonElement).click();
      });
      expect(document.querySelector('[role="listbox"]')).not.toBeNull();
      expect(await findings()).toEqual([]);
    });

    it.each([
      ["the log-out confirmation", () => setup.w.settings.useSettingsStore.getState().setShowLogoutConfirm(true)],
      [
        "the buy-credits dialog",
        () => setup.w.settings.useSettingsStore.getState().setShowBuyCreditsModal(true, "lowBalance"),
      ],
      [
        "the page-help drawer",
        async () => (await import("@/store/helpPanelStore")).useHelpPanelStore.getState().toggleHelp(),
      ],
    ])("%s over the dashboard", async (_name, open) => {
      await show("/dashboard", theme, language);
      await act(async () => {
        await open();
      });
      await settle(10);
      expect(document.querySelector('[role="dialog"][aria-modal="true"]')).not.toBeNull();
      expect(await findings()).toEqual([]);
      await act(async () => {
        const { useSettingsStore } = setup.w.settings;
        useSettingsStore.getState().setShowLogoutConfirm(false);
        useSettingsStore.getState().setShowBuyCreditsModal(false);
        (await import("@/store/helpPanelStore")).useHelpPanelStore.getState().closeHelp();
      });
    });
  });
});

describe("the check catches each fault the screens are kept free of", () => {
  afterEach(() => cleanup());

  // rule → a fixture that breaks it
  it.each([
    ["button-name", <button type="button" key="b" />],
    // the language button's first form: it shows "EN" and is named by its tooltip alone
    [
      "name-holds-visible-text",
      <button type="button" aria-label="Norwegian" key="b">
        EN
      </button>,
    ],
    [
      "aria-input-field-name",
      <div role="listbox" key="l">
        <div role="option" aria-selected="false">
          gpt-4o
        </div>
      </div>,
    ],
    [
      "aria-dialog-name",
      <div role="dialog" aria-modal="true" key="d">
        <button type="button">OK</button>
      </div>,
    ],
    [
      "select-name",
      <select key="s">
        <option>Norsk</option>
      </select>,
    ],
    ["label", <input type="text" key="i" />],
    [
      "nested-interactive",
      <button type="button" key="b">
        <a href="#x">More</a>
      </button>,
    ],
    [
      "aria-hidden-focus",
      <div aria-hidden="true" key="h">
        <button type="button">Hidden</button>
      </div>,
    ],
    [
      "aria-required-children",
      <div role="listbox" aria-label="Models" key="l">
        <button type="button">gpt-4o</button>
      </div>,
    ],
  ])("%s", async (rule, fixture) => {
    document.documentElement.lang = "en";
    document.title = "Fixture";
    render(<main>{fixture}</main>);
    expect((await findings()).map((f) => f.split(" ")[0])).toContain(rule);
  });
});
