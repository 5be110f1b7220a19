// The route table's guards: each sign-in state against the paths a user can open, where the
// window ends up and whether the redirect replaced the history entry.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigationType } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { closeServices, json, openServices, until, type ServiceSetup } from "@/test/services";

let setup: ServiceSetup;

beforeEach(async () => {
  setup = await openServices();
});

afterEach(async () => {
  cleanup();
  await closeServices(setup);
});

function Probe({ seen }: { seen: { path: string; type: string }[] }) {
  const location = useLocation();
  const type = useNavigationType();
  seen.push({ path: location.pathname + location.search + location.hash, type });
  return null;
}

type State = "signed out" | "connected, welcome not done" | "connected, welcome done";
const STATES: Record<State, { isConnectedToTolmar: boolean; welcomeCompleted: boolean }> = {
  "signed out": { isConnectedToTolmar: false, welcomeCompleted: false },
  "connected, welcome not done": { isConnectedToTolmar: true, welcomeCompleted: false },
  "connected, welcome done": { isConnectedToTolmar: true, welcomeCompleted: true },
};

// path → where each state ends up (the same path means it renders there without a redirect)
const CASES: [string, string, string, string][] = [
  // path, signed out, connected without welcome, connected with welcome
  ["/", "/onboarding", "/welcome", "/chat"],
  ["/chat", "/onboarding", "/welcome", "/chat"],
  ["/no/such/page", "/onboarding", "/welcome", "/chat"],
  ["/onboarding", "/onboarding", "/welcome", "/chat"],
  ["/welcome", "/onboarding", "/welcome", "/chat"],
  ["/savings", "/onboarding", "/welcome", "/dashboard"],
  ["/quickchat", "/quickchat", "/quickchat", "/quickchat"],
  ["/settings?tab=billing", "/onboarding", "/welcome", "/settings?tab=billing"],
  ["/help#shortcuts", "/onboarding", "/welcome", "/help#shortcuts"],
  ["/settings/providers/openai", "/onboarding", "/welcome", "/settings/providers/openai"],
];

const TABLE = CASES.flatMap(([path, ...ends]) =>
  (Object.keys(STATES) as State[]).map((state, i) => ({ state, path, end: ends[i] })),
);

async function open(path: string) {
  const { AppRoutes } = await import("./routes");
  const seen: { path: string; type: string }[] = [];
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <AppRoutes />
        <Probe seen={seen} />
      </MemoryRouter>,
    );
  });
  // the screens are modules loaded on first use
  await waitFor(() => expect(document.querySelector("[data-vhx-screen-loading]")).toBeNull(), { timeout: 20000 });
  return seen;
}

describe("the route guards", () => {
  it.each(TABLE)("$state: $path → $end", async ({ state, path, end }) => {
    setup.w.settings.useSettingsStore.setState(STATES[state]);
    const seen = await open(path);
    const last = seen[seen.length - 1];
    expect(last.path).toBe(end);
    // a redirect replaces the entry (so Back does not return to the guarded path)
    expect(last.type).toBe(end === path ? "POP" : "REPLACE");
  });

  it.each(["/", "/index.html", "/no/such/page"])(
    "%s goes on to the chat without drawing the layout on the way",
    async (path) => {
      setup.w.settings.useSettingsStore.setState(STATES["connected, welcome done"]);
      // the chat has no sidebar: one drawn on the way is the layout of the path left behind
      let sidebar = false;
      // (a sidebar drawn and taken away again is seen in the removals: a removed node keeps its subtree)
      const watch = new MutationObserver((records) => {
        for (const r of records)
          for (const n of [...r.addedNodes, ...r.removedNodes])
            if (
              n instanceof Element &&
              (n.matches("nav[data-vhx-sidebar]") || n.querySelector("nav[data-vhx-sidebar]"))
            )
              sidebar = true;
      });
      watch.observe(document.body, { childList: true, subtree: true });
      const seen = await open(path);
      watch.disconnect();
      expect(seen.at(-1)?.path).toBe("/chat");
      expect(document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen")).toBe("ChatView");
      expect(sidebar).toBe(false);
    },
  );

  it("the layout frames every screen but the quick chat, and has no sidebar on exactly /chat", async () => {
    setup.w.settings.useSettingsStore.setState(STATES["connected, welcome done"]);
    const frame = () => ({
      layout: document.querySelector("[data-vhx-layout]") !== null,
      sidebar: document.querySelector("nav[data-vhx-sidebar]") !== null,
      screen: document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen"),
    });
    const shown: Record<string, ReturnType<typeof frame>> = {};
    for (const path of ["/chat", "/chat/", "/dashboard", "/reports/klima", "/quickchat"]) {
      await open(path);
      shown[path] = frame();
      cleanup();
    }
    expect(shown).toEqual({
      "/chat": { layout: true, sidebar: false, screen: "ChatView" },
      // the router matches "/chat/" to the chat as well; the sidebar rule looks at the exact path
      "/chat/": { layout: true, sidebar: true, screen: "ChatView" },
      "/dashboard": { layout: true, sidebar: true, screen: "DashboardView" },
      "/reports/klima": { layout: true, sidebar: true, screen: "KlimaReportView" },
      "/quickchat": { layout: false, sidebar: false, screen: "QuickChat" },
    });
  });

  it.each([
    ["/", "ChatView"],
    ["/dashboard", "DashboardView"],
    ["/quickchat", "QuickChat"],
  ])("the screen preloaded for a start at %s is drawn in the first frame, with no placeholder", async (path, name) => {
    setup.w.settings.useSettingsStore.setState(STATES["connected, welcome done"]);
    const { AppRoutes, preloadLandingScreen } = await import("./routes");
    await preloadLandingScreen(path);
    const at = path === "/" ? "/chat" : path;
    act(() => {
      render(
        <MemoryRouter initialEntries={[at]}>
          <AppRoutes />
        </MemoryRouter>,
      );
    });
    expect(document.querySelector("[data-vhx-screen-loading]")).toBeNull();
    expect(document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen")).toBe(name);
  });

  // the welcome route's own guard ("done → /chat") must not overtake the screen's choice of where to go next
  it.each([
    { card: null, sent: "credit", end: "/chat" },
    { card: "Own API keys", sent: "api", end: "/my-api-keys" },
  ])("finishing the welcome with $sent ends on $end", async ({ card, sent, end }) => {
    setup.w.settings.useSettingsStore.setState(STATES["connected, welcome not done"]);
    setup.web.on("PUT", "https://tolmar.example/api/me/customer-type", json(200, { customer_type: sent }));
    const seen = await open("/welcome");
    if (card) fireEvent.click(screen.getByRole("button", { name: new RegExp(card) }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    await until(() => setup.w.settings.useSettingsStore.getState().welcomeCompleted, "the welcome marked done");
    await until(() => seen.at(-1)?.path !== "/welcome", "a move off the welcome screen");
    // let any later redirect happen before looking
    for (let i = 0; i < 10; i++) await act(async () => void (await new Promise((r) => setImmediate(r))));
    expect(seen.at(-1)).toEqual({ path: end, type: "REPLACE" });
    expect(seen.map((s) => s.path)).not.toContain(end === "/chat" ? "/my-api-keys" : "/chat");
  });
});
