// Page help: the route matcher, and the drawer with the F1 hook inside a router as the main
// layout mounts them.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { MemoryRouter, useLocation, useNavigate } from "react-router";
import { useHelpPanelStore } from "@/store/helpPanelStore";
import { useSettingsStore } from "@/store/settingsStore";
import { findPageHelp, formatBody, type PageHelpRecord } from "./pageHelp";
import { PageHelpDrawer } from "./PageHelpDrawer";
import { usePageHelpKey } from "./usePageHelpKey";

describe("finding the record of a path", () => {
  it.each([
    ["/settings/providers/openai", "/settings/providers/:slug"],
    ["/settings/providers", "/settings/providers"],
    ["/help/demo", "/help/demo"],
    ["/help", "/help"],
    ["/chat/", "/chat"],
    ["//chat", "/chat"],
    ["/Chat", null],
    ["/reports/unknown", null],
    ["/reports/klima/extra", null],
    ["/", null],
  ])("%s → %s", (path, route) => {
    expect(findPageHelp(path)?.route ?? null).toBe(route);
  });

  const rec = (route: string): PageHelpRecord => {
    const block = { title: route, intro: "", sections: [] };
    return { route, icon: "info", en: block, nb: block };
  };

  it("prefers the record with more literal segments, then the earlier one", () => {
    const records = [rec("/a/:x"), rec("/:y/b"), rec("/a/b"), rec("/a/:z")];
    expect(findPageHelp("/a/b", records)?.route).toBe("/a/b");
    expect(findPageHelp("/a/c", records)?.route).toBe("/a/:x");
    expect(findPageHelp("/q/b", records)?.route).toBe("/:y/b");
  });
});

describe("the body format", () => {
  it("makes one list of consecutive bullet lines and one paragraph of other lines, keeping their breaks", () => {
    expect(formatBody("One\ntwo\n• a\n  • b\nthree\n•not a bullet")).toEqual([
      { kind: "paragraph", lines: ["One", "two"] },
      { kind: "list", items: ["a", "b"] },
      { kind: "paragraph", lines: ["three", "•not a bullet"] },
    ]);
  });
});

// what the main layout does around the drawer: F1 and Ctrl+1 (to "/chat"); the path shown for checks
function Layout() {
  usePageHelpKey();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.key === "1") void navigate("/chat");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [navigate]);
  return (
    <>
      <main data-testid="path">{pathname}</main>
      <button type="button">outside</button>
      <PageHelpDrawer />
    </>
  );
}

function show(path: string, language: "en" | "nb" = "en") {
  useSettingsStore.setState({ language });
  render(
    <MemoryRouter initialEntries={[path]}>
      <Layout />
    </MemoryRouter>,
  );
  return userEvent.setup();
}

const dialog = () => screen.queryByRole("dialog");

beforeEach(() => useHelpPanelStore.setState({ isOpen: false }));
afterEach(() => {
  cleanup();
  useSettingsStore.setState({ language: "en" });
});

describe("the page-help drawer", () => {
  it("F1 opens it with the close button focused, F1 again closes it; the key's own action is prevented", async () => {
    const user = show("/chat");
    expect(dialog()).toBeNull();
    const press = new KeyboardEvent("keydown", { key: "F1", cancelable: true });
    act(() => void window.dispatchEvent(press));
    expect(press.defaultPrevented).toBe(true);
    const d = screen.getByRole("dialog", { name: "Page help" });
    expect(within(d).getByRole("heading", { name: "Chat — your main workspace" })).toBeTruthy();
    expect(document.activeElement).toBe(within(d).getByRole("button", { name: "Close help" }));
    await user.keyboard("{F1}");
    expect(dialog()).toBeNull();
    await user.keyboard("{F1}");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close help" }));
  });

  it("closes on Escape, on the backdrop and on its close button", async () => {
    const user = show("/chat");
    await user.keyboard("{F1}");
    await user.keyboard("{Escape}");
    expect(dialog()).toBeNull();
    await user.keyboard("{F1}");
    await user.click(screen.getByTestId("page-help-backdrop"));
    expect(dialog()).toBeNull();
    await user.keyboard("{F1}");
    await user.click(screen.getByRole("button", { name: "Close help" }));
    expect(dialog()).toBeNull();
  });

  it("shows a provider detail path's record with its pattern, sections, and related links by title", async () => {
    const user = show("/settings/providers/anthropic");
    await user.keyboard("{F1}");
    const d = screen.getByRole("dialog");
    expect(within(d).getByText("/settings/providers/:slug")).toBeTruthy();
    expect(within(d).getByRole("heading", { name: "Provider detail page" })).toBeTruthy();
    expect(within(d).getByText("Model catalog")).toBeTruthy();
    await user.click(within(d).getByRole("button", { name: "My API Keys" }));
    expect(dialog()).toBeNull();
    expect(screen.getByTestId("path").textContent).toBe("/my-api-keys");
  });

  it("matches the path without the query, and lists tips and shortcuts", async () => {
    const user = show("/settings?tab=models");
    await user.keyboard("{F1}");
    expect(within(screen.getByRole("dialog")).getByRole("heading", { name: "Settings" })).toBeTruthy();
    act(() => useHelpPanelStore.getState().closeHelp());
    cleanup();
    const again = show("/credit-balance");
    await again.keyboard("{F1}");
    const d = screen.getByRole("dialog");
    expect(within(d).getByText("Tips")).toBeTruthy();
    expect(
      within(d)
        .getAllByRole("listitem")
        .some((li) => /USD only/.test(li.textContent ?? "")),
    ).toBe(true);
  });

  it("follows a route change while open (Ctrl+1)", async () => {
    const user = show("/help/demo");
    await user.keyboard("{F1}");
    expect(within(screen.getByRole("dialog")).getByRole("heading", { name: "Demo messages" })).toBeTruthy();
    await user.keyboard("{Control>}1{/Control}");
    const d = screen.getByRole("dialog");
    expect(within(d).getByRole("heading", { name: "Chat — your main workspace" })).toBeTruthy();
    expect(within(d).getByText("Shift+Enter")).toBeTruthy();
  });

  it("shows every text of a record from its Norwegian block in Norwegian", async () => {
    const user = show("/chat", "nb");
    await user.keyboard("{F1}");
    const d = screen.getByRole("dialog", { name: "Hjelp for siden" });
    expect(within(d).getByRole("heading", { name: "Chat — hovedarbeidsflaten" })).toBeTruthy();
    expect(within(d).getByText("Bytt modell")).toBeTruthy();
    expect(within(d).getByText("Ny linje uten å sende")).toBeTruthy();
    expect(within(d).getByRole("button", { name: "Kunnskapsbase" })).toBeTruthy();
    expect(within(d).queryByText("Switch models")).toBeNull();
    expect(within(d).getByText("Trykk F1 igjen eller Esc for å lukke")).toBeTruthy();
  });

  it("a path without a record shows the path and the way to the full help", async () => {
    const user = show("/reports/unknown");
    await user.keyboard("{F1}");
    const d = screen.getByRole("dialog");
    expect(within(d).getByRole("heading", { name: "No help for this page yet" })).toBeTruthy();
    expect(within(d).getByText("/reports/unknown")).toBeTruthy();
    expect(within(d).getByText("Open the full help to find what you need.")).toBeTruthy();
    const buttons = within(d).getAllByRole("button", { name: "Open full help" });
    expect(buttons).toHaveLength(2);
    await user.click(buttons[0]);
    expect(dialog()).toBeNull();
    expect(screen.getByTestId("path").textContent).toBe("/help");
  });

  it("the footer's full-help button closes the drawer and opens the help", async () => {
    const user = show("/chat");
    await user.keyboard("{F1}");
    await user.click(screen.getByRole("button", { name: "Open full help" }));
    expect(dialog()).toBeNull();
    expect(screen.getByTestId("path").textContent).toBe("/help");
  });

  it("F1 does nothing where the hook is not mounted", async () => {
    useSettingsStore.setState({ language: "en" });
    render(
      <MemoryRouter initialEntries={["/onboarding"]}>
        <PageHelpDrawer />
      </MemoryRouter>,
    );
    await userEvent.setup().keyboard("{F1}");
    expect(dialog()).toBeNull();
    expect(useHelpPanelStore.getState().isOpen).toBe(false);
  });
});
