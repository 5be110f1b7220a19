// The error screen: what throws while rendering shows it in the saved language; Try again renders
// the children once more; the saved language is read straight from local storage.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";
import { readStoredLanguage } from "./readStoredLanguage";

let logged: unknown[][];
beforeEach(() => {
  localStorage.clear();
  logged = [];
  vi.spyOn(console, "error").mockImplementation((...a: unknown[]) => void logged.push(a));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const failing = { on: true };
function Screen() {
  if (failing.on) throw new Error("render failed: chart data");
  return <p>the screen</p>;
}

describe("the error boundary", () => {
  it("shows the error screen; Try again renders again and fails again while the fault stays", async () => {
    failing.on = true;
    render(
      <ErrorBoundary>
        <Screen />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading").textContent).toBe("Something went wrong");
    expect(screen.getByText("render failed: chart data").tagName).toBe("PRE");
    expect(logged.some((a) => a[0] === "[ErrorBoundary]" && String(a[1]).includes("chart data"))).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.getByRole("heading").textContent).toBe("Something went wrong");
    failing.on = false;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.getByText("the screen")).toBeTruthy();
  });

  it("uses the saved language", () => {
    failing.on = true;
    localStorage.setItem("vhx-settings", JSON.stringify({ state: { language: "nb" }, version: 5 }));
    render(
      <ErrorBoundary>
        <Screen />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading").textContent).toBe("Noe gikk galt");
  });

  it.each([
    [null, "en"],
    ["not json", "en"],
    ["null", "en"],
    [JSON.stringify({ state: { language: "nb" } }), "nb"],
    [JSON.stringify({ state: { language: "en" } }), "en"],
    [JSON.stringify({ state: { language: "de" } }), "en"],
    [JSON.stringify({ language: "nb" }), "en"],
  ])("stored %s → %s", (stored, language) => {
    if (stored !== null) localStorage.setItem("vhx-settings", stored);
    expect(readStoredLanguage()).toBe(language);
  });
});
