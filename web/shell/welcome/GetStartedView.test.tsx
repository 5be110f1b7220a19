// The welcome screen and the customer-type call behind it, against scripted web answers: the
// default choice, the API card, a failing or unreachable save that still moves on, a double press
// and the language switch.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation, useNavigationType } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { HttpResult } from "@/lib/bridge";
import { lookup } from "@/shell/dictionary";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { deferred, flush, json, until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
const PUT_URL = WEB_BASE + "/api/me/customer-type";

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn("at-welcome");
});

afterEach(async () => {
  cleanup();
  await c.close();
});

const settle = () => act(async () => void (await flush(10)));

function Where() {
  return (
    <div data-testid="where">
      {useLocation().pathname} {useNavigationType()}
    </div>
  );
}

async function mount() {
  const { GetStartedView } = await import("./GetStartedView");
  const { useSettingsStore } = await import("@/store/settingsStore");
  render(
    <MemoryRouter initialEntries={["/onboarding", "/welcome"]} initialIndex={1}>
      <Routes>
        <Route path="/welcome" element={<GetStartedView />} />
        <Route path="*" element={null} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await settle();
  return useSettingsStore;
}

const where = () => screen.getByTestId("where").textContent;
const bodies = () => c.web.requests("PUT", PUT_URL).map((r) => JSON.parse(r.body ?? "null"));

describe("welcome", () => {
  it.each([
    { name: "untouched: credit", card: null, sent: "credit", mode: "varn-credits", route: "/chat" },
    { name: "the API card", card: "Own API keys", sent: "api", mode: "own-key", route: "/my-api-keys" },
    {
      name: "API, then back to credit",
      card: ["Own API keys", "Varn credits"],
      sent: "credit",
      mode: "varn-credits",
      route: "/chat",
    },
  ])("$name → $sent, $mode, $route (history replaced)", async ({ card, sent, mode, route }) => {
    c.web.on("PUT", PUT_URL, json(200, { customer_type: sent }));
    const store = await mount();
    expect(screen.getByText("Honest split: 60/40")).toBeTruthy();
    for (const title of [card ?? []].flat()) fireEvent.click(screen.getByRole("button", { name: new RegExp(title) }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    await until(() => where() === `${route} REPLACE`, route);
    expect(bodies()).toEqual([{ customer_type: sent }]);
    const put = c.web.requests("PUT", PUT_URL)[0];
    expect(put.headers.Authorization).toBe("Bearer at-welcome");
    expect(put.headers["Content-Type"]).toBe("application/json");
    expect(store.getState().apiMode).toBe(mode);
    expect(store.getState().welcomeCompleted).toBe(true);
  });

  it.each([
    ["a refusing web API", () => json(500, "")],
    [
      "an unreachable web API",
      () => {
        throw "Request failed: Could not connect to server";
      },
    ],
  ] as [string, () => HttpResult][])("%s: the choice still takes effect", async (_, answer) => {
    c.web.on("PUT", PUT_URL, answer);
    const store = await mount();
    fireEvent.click(screen.getByRole("button", { name: /Own API keys/ }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    await until(() => where() === "/my-api-keys REPLACE", "/my-api-keys");
    expect(store.getState().apiMode).toBe("own-key");
    expect(store.getState().welcomeCompleted).toBe(true);
  });

  it("a double press sends one save; the button reads Saving… and is disabled meanwhile", async () => {
    const held = deferred<HttpResult>();
    c.web.on("PUT", PUT_URL, () => held.promise);
    await mount();
    const button = screen.getByRole("button", { name: "Continue" });
    await act(async () => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await settle();
    expect(button.textContent).toBe("Saving…");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button);
    await act(async () => held.resolve(json(204, "")));
    await until(() => where() === "/chat REPLACE", "/chat");
    expect(bodies()).toHaveLength(1);
  });

  it("Norwegian: the whole screen at once; the dashboard link goes through the sign-out-and-return page", async () => {
    const store = await mount();
    store.setState({ userEmail: "ola@example.no" });
    fireEvent.click(screen.getByRole("button", { name: "NO" }));
    expect(screen.getByText("Ærlig deling: 60/40")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Fortsett" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Åpne dashbordet/ }));
    await settle();
    const link = new URL(c.bridge.opened[0]);
    expect(link.pathname).toBe("/Account/Logout");
    expect(link.searchParams.get("ReturnUrl")).toBe("/Customer/Dashboard");
    expect(link.searchParams.get("vhxUser")).toBe("ola@example.no");
    // no window buttons on this strip
    expect(screen.queryByRole("button", { name: lookup("nb", "titleBar.minimize") })).toBeNull();
    expect(screen.getByRole("button", { name: "EN" })).toBeTruthy();
  });
});
