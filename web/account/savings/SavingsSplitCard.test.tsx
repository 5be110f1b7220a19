// The savings-split card's variants and its Norwegian texts.
import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, type Client } from "@/test/client";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
});

afterEach(async () => {
  cleanup();
  await c.close();
});

describe("SavingsSplitCard", () => {
  it.each([
    [undefined, "full", true],
    ["full", "full", true],
    ["compact", "compact", false],
  ] as const)("variant %s is the %s card (worked example: %s)", async (variant, shown, example) => {
    const { SavingsSplitCard } = await import("@/account/savings/SavingsSplitCard");
    const { container } = render(<SavingsSplitCard variant={variant} className="mb-7" />);
    const card = container.querySelector("[data-variant]") as HTMLElement;
    expect(card.dataset.variant).toBe(shown);
    expect(card.className).toContain("mb-7");
    expect(card.textContent).toContain("Honest split: 60/40");
    expect(card.textContent?.includes("Worked example")).toBe(example);
  });

  it("in Norwegian the worked example counts in kroner", async () => {
    const { SavingsSplitCard } = await import("@/account/savings/SavingsSplitCard");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ language: "nb" });
    const { container } = render(<SavingsSplitCard />);
    expect(container.textContent).toContain("Ærlig deling: 60/40");
    expect(container.textContent).toMatch(/10 kr.*6 kr.*4 kr/);
  });
});
