// The help view on the rig's real SQLite (seeded by the database open): loading, search with its
// delay, categories, fragment scroll, language change and a failing load.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { createTestBridge, installBridge, type TestBridge } from "@/test/bridge";
import { captureConsole, tempDataDir, wireWindow } from "@/test/helpers";
import { fakeTimers, flush } from "@/test/services";
import { scaled } from "@/test/timeFactor";
import { useSettingsStore } from "@/store/settingsStore";
import * as service from "./helpService";
import { HelpView } from "./HelpView";

vi.mock("./helpService", async (importOriginal) => {
  const real = await importOriginal<typeof import("./helpService")>();
  return {
    ...real,
    getHelpArticles: vi.fn(real.getHelpArticles),
    getHelpCategories: vi.fn(real.getHelpCategories),
    getHelpFaqs: vi.fn(real.getHelpFaqs),
    searchHelpArticles: vi.fn(real.searchHelpArticles),
    searchHelpFaqs: vi.fn(real.searchHelpFaqs),
  };
});

const calls = {
  articles: () => vi.mocked(service.getHelpArticles).mock.calls,
  faqs: () => vi.mocked(service.getHelpFaqs).mock.calls,
  searchArticles: () => vi.mocked(service.searchHelpArticles).mock.calls,
  searchFaqs: () => vi.mocked(service.searchHelpFaqs).mock.calls,
};

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;

beforeAll(async () => {
  data = tempDataDir();
  bridge = createTestBridge({ dataDir: data.dir });
  installBridge(bridge);
  await wireWindow();
});

afterAll(async () => {
  await bridge.close();
  installBridge(undefined);
  data.remove();
});

beforeEach(() => {
  useSettingsStore.setState({ language: "en" });
  vi.clearAllMocks();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** Lets the view render and its database calls answer until `check` holds (a scaled 15 s at most). */
async function until(check: () => boolean, what = "condition") {
  const end = performance.now() + scaled(15_000);
  while (!check()) {
    if (performance.now() > end) throw new Error("never happened: " + what);
    await act(() => new Promise<void>((r) => setImmediate(r)));
  }
}

async function show(path = "/help") {
  render(
    <MemoryRouter initialEntries={[path]}>
      <HelpView />
    </MemoryRouter>,
  );
  await until(() => screen.queryByText("Loading help…") === null, "help loaded");
}

const field = () => screen.getByRole("searchbox");
const articleTitles = () =>
  screen
    .queryAllByRole("button", { expanded: false })
    .concat(screen.queryAllByRole("button", { expanded: true }))
    .map((b) => b.textContent);
const chip = (name: string) =>
  screen.queryByRole("button", { name, pressed: false }) ?? screen.queryByRole("button", { name, pressed: true });

async function type(value: string) {
  fireEvent.change(field(), { target: { value } });
  await act(() => flush());
}

async function wait(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush(10);
  });
}

describe("the help view", () => {
  it("shows the version, the chips, the articles by category, the FAQ and the shortcut box", async () => {
    await show();
    expect(screen.getByText("Vuro Zerore v1.53.109")).toBeTruthy();
    expect(screen.getByRole("button", { name: "All", pressed: true })).toBeTruthy();
    expect(chip("Troubleshooting")).toBeTruthy();
    const quick = screen.getByRole("region", { name: "QuickChat" });
    expect(within(quick).getByRole("button", { name: "Using QuickChat (Alt+L)" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Frequently asked questions" })).toBeTruthy();
    expect(document.getElementById("shortcuts")?.textContent).toContain("Ctrl+1..6");
    expect(screen.getByText("© 2026 Tolmar AS. All rights reserved.")).toBeTruthy();
  });

  it("opens an article and an answer as plain text with their line breaks", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Signing in for the first time" }));
    const body = screen.getByText(/Click Sign in with Tolmar/);
    expect(body.textContent).toContain("\n2. Your browser opens");
    expect(body.querySelector("*")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Does VHX work on macOS or Linux?" }));
    expect(screen.getByText(/This is the Linux build/)).toBeTruthy();
  });

  it("searches 300 ms after the last keystroke, with the trimmed query; a newer keystroke cancels", async () => {
    await show();
    fakeTimers();
    await type("q");
    await wait(200);
    await type("qu");
    await wait(200);
    await type("  quickchat ");
    await wait(299);
    expect(calls.searchArticles()).toEqual([]);
    expect(chip("Troubleshooting")).toBeNull(); // the chips hide as soon as a search is active
    await wait(1);
    await until(() => calls.searchFaqs().length === 1);
    expect(calls.searchArticles()).toEqual([["en", "quickchat"]]);
    expect(calls.searchFaqs()).toEqual([["en", "quickchat"]]);
    await until(() => screen.queryByRole("button", { name: "Slow responses" }) === null, "results");
    expect(screen.getByRole("button", { name: "Using QuickChat (Alt+L)" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "QuickChat not appearing" })).toBeTruthy();
  });

  it("a query of blanks is no search; clearing a search loads the full lists at once", async () => {
    await show();
    fakeTimers();
    await type("   ");
    await wait(1000);
    expect(calls.searchArticles()).toEqual([]);
    expect(chip("Troubleshooting")).toBeTruthy();
    await type("zzqx");
    await wait(300);
    await until(() => screen.queryByText("Nothing matches your search.") !== null, "no results");
    expect(screen.queryByRole("region", { name: "Frequently asked questions" })).toBeNull();
    const before = calls.articles().length;
    await type(" ");
    await until(() => calls.articles().length === before + 1 && calls.faqs().length === before + 1);
    await until(() => screen.queryByRole("button", { name: "Slow responses" }) !== null, "full list");
    expect(screen.queryByText("Nothing matches your search.")).toBeNull();
    expect(calls.searchArticles()).toHaveLength(1);
  });

  it("the selected category still filters a search while the chips are hidden", async () => {
    await show();
    fireEvent.click(chip("Test lab")!);
    expect(screen.getByRole("button", { name: "Test lab", pressed: true })).toBeTruthy();
    expect(articleTitles().filter((t) => t === "Scalability testing" || t === "Recall accuracy testing")).toHaveLength(
      2,
    );
    expect(screen.queryByRole("button", { name: "Slow responses" })).toBeNull();
    fakeTimers();
    await type("recall");
    await wait(300);
    await until(() => calls.searchArticles().length === 1);
    await until(() => screen.queryByRole("button", { name: "Scalability testing" }) === null, "filtered");
    expect(screen.getByRole("button", { name: "Recall accuracy testing" })).toBeTruthy();
    // other categories' matches are left out, the FAQ is not filtered by category
    expect(screen.queryByRole("button", { name: "Recall Badge and ORVEK memory" })).toBeNull();
    expect(screen.queryAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual([
      "Test lab",
      "Frequently asked questions",
    ]);
    expect(chip("Test lab")).toBeNull();
  });

  it("scrolls to the fragment's element once the content has loaded", async () => {
    const scrolled: string[] = [];
    const spy = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element) {
      scrolled.push(this.id);
    });
    try {
      await show("/help#shortcuts");
      await until(() => scrolled.length > 0, "scroll");
      expect(scrolled).toEqual(["shortcuts"]);
      expect(spy).toHaveBeenCalledWith({ behavior: "smooth" });
    } finally {
      spy.mockRestore();
    }
  });

  it("a language change loads the other language and clears the category", async () => {
    await show();
    fireEvent.click(chip("Profile")!);
    act(() => useSettingsStore.setState({ language: "nb" }));
    await until(() => screen.queryByText("Laster hjelpen…") === null && screen.queryByText("Hjelp") !== null);
    expect(screen.getByRole("button", { name: "Alle", pressed: true })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hva er Vuro Zerore?" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Virker VHX på macOS eller Linux?" })).toBeTruthy();
    expect(calls.articles().at(-1)).toEqual(["nb"]);
  });

  it("a failing load is logged and the view shows what it has", async () => {
    vi.mocked(service.getHelpArticles).mockRejectedValueOnce("database is locked");
    const log = captureConsole();
    try {
      await show();
    } finally {
      log.restore();
    }
    expect(log.lines).toEqual(["[HelpView] Failed to load help content: database is locked"]);
    expect(screen.getByRole("heading", { name: "Help" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Chat" })).toBeNull();
    expect(document.getElementById("shortcuts")).toBeTruthy();
  });

  it("a failing search is logged", async () => {
    await show();
    vi.mocked(service.searchHelpFaqs).mockRejectedValueOnce("disk I/O error");
    const log = captureConsole();
    fakeTimers();
    try {
      await type("chat");
      await wait(300);
      await until(() => log.lines.length > 0, "log");
    } finally {
      log.restore();
    }
    expect(log.lines).toEqual(["[HelpView] Search failed: disk I/O error"]);
  });
});
