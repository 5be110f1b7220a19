// The translate hook follows the settings store's language: a change re-renders its users with
// the other language's texts, without a reload; an unknown language shows every key as itself.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useSettingsStore, type Language } from "../../store/settingsStore";
import { useTranslate } from "../useTranslate";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let renders = 0;
function Probe() {
  const { t, language } = useTranslate();
  renders++;
  return (
    <p>
      {language}|{t("onboarding.cta")}|{t("help.categories.getting-started")}
    </p>
  );
}

let host: HTMLElement;
let root: Root;

beforeEach(() => {
  localStorage.clear();
  renders = 0;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  act(() => useSettingsStore.getState().setLanguage("en"));
});

describe("useTranslate", () => {
  it("starts in English and switches texts when the language changes", () => {
    act(() => root.render(<Probe />));
    expect(host.textContent).toBe("en|Sign in with Tolmar|Getting started");

    act(() => useSettingsStore.getState().setLanguage("nb"));
    expect(host.textContent).toBe("nb|Logg inn med Tolmar|Kom i gang");

    act(() => useSettingsStore.getState().setLanguage("en"));
    expect(host.textContent).toBe("en|Sign in with Tolmar|Getting started");
  });

  it("does not re-render on changes of other settings", () => {
    act(() => root.render(<Probe />));
    const before = renders;
    act(() => useSettingsStore.getState().setCurrency("nok"));
    expect(renders).toBe(before);
  });

  it("shows keys as themselves for a language the dictionary does not have", () => {
    act(() => useSettingsStore.setState({ language: "de" as Language }));
    act(() => root.render(<Probe />));
    expect(host.textContent).toBe("de|onboarding.cta|help.categories.getting-started");
  });
});
