// The green-AI screen: loading, the modes and their toggle, the count-up, the sliders and the cap.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { json } from "@/test/services";
import { scaled } from "@/test/timeFactor";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  w = await economyWindow();
  w.useSettingsStore.setState({ language: "en" });
}, 30_000); // opening the database takes long on a busy machine

afterEach(async () => {
  cleanup();
  await c.close();
});

const tiles = () => [...screen.getByTestId("impact-tiles").querySelectorAll(".text-2xl")].map((e) => e.textContent);

describe("green AI", () => {
  it("without saved tokens: scale only, no toggle, counting up to the default figures", async () => {
    renderAt(<w.account.GreenAiView />);
    await screen.findByText("Saved per year");
    expect(screen.queryByRole("button", { name: "Mine" })).toBeNull();
    expect(screen.queryByTestId("personal-tiles")).toBeNull();
    await waitFor(() => expect(tiles()).toEqual(["435", "61226 L", "9566 kg", "13286 kWh"]), { timeout: scaled(5000) });
    expect(screen.getByTestId("hero-co2").textContent).toBe("9,565.9");
    expect(screen.getByText("That is 78,409 car kilometres not driven")).toBeTruthy();
    expect(screen.getByText("14,600 kWh / år")).toBeTruthy();
    expect(screen.getByText("91% reduction")).toBeTruthy();
    expect(screen.getByTestId("servers").querySelectorAll('[data-saved="true"]')).toHaveLength(3);
  });

  it("switches between the user's own figures and the scale, and falls back when the total goes to 0", async () => {
    w.useChatStore.setState({
      totalTokensSaved: 50_000,
      conversations: [{ id: "a", title: "a", createdAt: "", updatedAt: "" }],
    });
    renderAt(<w.account.GreenAiView />);
    await screen.findByText("Your impact");
    expect(screen.getByText("50,000 tokens compressed across 1 conversations")).toBeTruthy();
    expect(screen.getByTestId("personal-tiles").textContent).toContain("0.0500 kWh");
    await userEvent.click(screen.getByRole("button", { name: "Tolmar scale" }));
    expect(screen.getByText("Saved per year")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Mine" }));
    expect(screen.getByText("Your impact")).toBeTruthy();
    act(() => w.useChatStore.setState({ totalTokensSaved: 0 }));
    expect(screen.getByText("Saved per year")).toBeTruthy();
    act(() => w.useChatStore.setState({ totalTokensSaved: 10 }));
    expect(screen.getByText("Saved per year")).toBeTruthy(); // never back to personal by itself
  });

  it("the sliders move the figures at once and the server grid is capped", async () => {
    renderAt(<w.account.GreenAiView />);
    const tokens = await screen.findByRole("slider", { name: "Tokens per request" });
    fireEvent.change(screen.getByRole("slider", { name: "Requests per day" }), { target: { value: "1000000" } });
    fireEvent.change(tokens, { target: { value: "32000" } });
    expect(screen.getByTestId("servers").querySelectorAll('[data-saved="true"]')).toHaveLength(16);
    expect(screen.getByText("11,680,000 kWh / år")).toBeTruthy();
  });

  it("takes the formulas from the web API and writes Norwegian numbers", async () => {
    c.web.on("GET", WEB_BASE + "/api/green-ai/formulas", json(200, { formulas: { "compression-ratio-default": 0.5 } }));
    w.useSettingsStore.setState({ language: "nb" });
    renderAt(<w.account.GreenAiView />);
    expect(await screen.findByText("50 % reduksjon")).toBeTruthy();
    expect(screen.getByText("14\u00a0600 kWh / år", { normalizer: (s) => s })).toBeTruthy();
  });
});
