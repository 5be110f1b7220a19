// The banners, toasts and the logout dialog against the rig's bridge and scripted web answers: the
// low-balance notification's level sequences, the update strip's notes line and link, the
// suspension rules with missing billing values, the rate-limit countdown across a restart and a
// clock set back, the welcome-back greeting, the session warning and the logout dialog.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountStatus } from "@/lib/accountStatus";
import { lookup } from "@/shell/dictionary";
import { createTestBridge, installBridge } from "@/test/bridge";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { fakeTimers, flush, json, until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient({ appVersion: "1.53.0" });
});

afterEach(async () => {
  cleanup();
  vi.unstubAllGlobals();
  await c.close();
});

const settle = () => act(async () => void (await flush(10)));

function Where() {
  const loc = useLocation();
  return <div data-testid="where">{loc.pathname}</div>;
}

/** Renders `node` at "/" in a router that also shows the current path. */
function inRouter(node: React.ReactNode) {
  return render(
    <MemoryRouter initialEntries={["/"]}>
      <Routes>
        <Route path="*" element={node} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

// --- low-balance notification --------------------------------------------------------------

/** The web platform's notification facility, recording what is shown. */
function notificationStandIn(permission: NotificationPermission, answer: NotificationPermission = permission) {
  const shown: { title: string; body?: string; icon?: string }[] = [];
  class StandIn {
    static permission = permission;
    static requestPermission = vi.fn(async () => {
      StandIn.permission = answer;
      return answer;
    });
    constructor(title: string, options: NotificationOptions = {}) {
      shown.push({ title, body: options.body, icon: options.icon });
    }
  }
  vi.stubGlobal("Notification", StandIn);
  return { shown, StandIn };
}

describe("low-balance notification", () => {
  async function mountHook() {
    const { useLowBalanceToast } = await import("./lowBalanceToast");
    const { useSettingsStore } = await import("@/store/settingsStore");
    function Probe() {
      useLowBalanceToast();
      return null;
    }
    render(<Probe />);
    return useSettingsStore;
  }

  const en = (key: Parameters<typeof lookup>[1]) => lookup("en", key);
  it.each([
    { levels: ["warn", "critical", "warn", "empty"], titles: ["Warn", "Critical", "Empty"] },
    { levels: ["warn", "critical", "warn", "empty", "ok", "warn"], titles: ["Warn", "Critical", "Empty", "Warn"] },
    { levels: ["critical", "warn", "critical"], titles: ["Critical"] },
    { levels: ["ok", "ok", "empty"], titles: ["Empty"] },
    { levels: ["warn", "ok", "critical", "ok", "ok", "critical"], titles: ["Warn", "Critical", "Critical"] },
  ])("levels $levels notify $titles", async ({ levels, titles }) => {
    const { shown } = notificationStandIn("granted");
    const store = await mountHook();
    for (const level of levels) {
      await act(async () => store.getState().setLowBalanceLevel(level as "ok"));
      await settle();
    }
    const want = titles.map((name) => en(`notifications.toast${name}Title` as "notifications.toastWarnTitle"));
    expect(shown.map((n) => n.title)).toEqual(want);
    expect(shown.every((n) => n.icon === "/icon.png" && n.body)).toBe(true);
  });

  it("the record survives a restart: a level already notified is not notified again", async () => {
    localStorage.setItem(
      "vhx-settings",
      JSON.stringify({ state: { lowBalanceLevel: "critical", lastToastedLowBalanceLevel: "critical" }, version: 5 }),
    );
    const { shown } = notificationStandIn("granted");
    const store = await mountHook();
    await settle();
    expect(store.getState().lowBalanceLevel).toBe("critical");
    expect(shown).toEqual([]);
    await act(async () => store.getState().setLowBalanceLevel("empty"));
    await settle();
    expect(shown.map((n) => n.title)).toEqual([en("notifications.toastEmptyTitle")]);
  });

  it.each([
    ["refused", "denied", "denied"],
    ["asked and refused", "default", "denied"],
    ["asked and left undecided", "default", "default"],
  ] as const)("permission %s: nothing shown, a warning, the level counts as notified", async (_, before, answer) => {
    const { shown, StandIn } = notificationStandIn(before, answer);
    const store = await mountHook();
    await act(async () => store.getState().setLowBalanceLevel("warn"));
    await settle();
    expect(shown).toEqual([]);
    expect(StandIn.requestPermission).toHaveBeenCalledTimes(before === "default" ? 1 : 0);
    expect(c.log.lines).toContain("[lowBalanceToast] notification permission: " + answer);
    expect(store.getState().lastToastedLowBalanceLevel).toBe("warn");
  });

  it("a permission asked for and granted shows the notification; without the facility only a warning", async () => {
    const { shown } = notificationStandIn("default", "granted");
    const { lowBalanceToast } = await import("./lowBalanceToast");
    await lowBalanceToast("T", "B");
    expect(shown).toEqual([{ title: "T", body: "B", icon: "/icon.png" }]);
    vi.stubGlobal("Notification", undefined);
    await expect(lowBalanceToast("T", "B")).resolves.toBeUndefined();
    expect(c.log.lines).toContain("[lowBalanceToast] Notification API not available");
  });

  it("a failing notification is logged, never thrown", async () => {
    vi.stubGlobal(
      "Notification",
      class {
        static permission = "granted";
        constructor() {
          throw new Error("no notification service");
        }
      },
    );
    const { lowBalanceToast } = await import("./lowBalanceToast");
    await expect(lowBalanceToast("T", "B")).resolves.toBeUndefined();
    expect(c.log.lines).toContain("[lowBalanceToast] OS notification failed: no notification service");
  });
});

// --- update banner ---------------------------------------------------------------------------

describe("update banner", () => {
  it.each([
    ["- first item\n- second", "first item"],
    ["# Heading\n* bulleted item\n", "bulleted item"],
    ["## 1.54\n\n  #also heading\n", ""],
    ["", ""],
    ["\n\n   plain line  \nnext", "plain line"],
    ["-no space after the bullet", "no space after the bullet"],
    ["*   wide\tgap", "wide\tgap"],
    ["# h\r\n- windows line end\r\n", "windows line end"],
  ])("firstReleaseNoteLine(%j) = %j", async (notes, want) => {
    const { firstReleaseNoteLine } = await import("./UpdateBanner");
    expect(firstReleaseNoteLine(notes)).toBe(want);
  });

  const LATEST = WEB_BASE + "/api/vhx/latest-version";
  async function mountBanner(answer: Record<string, unknown>) {
    c.web.on("GET", LATEST, json(200, answer));
    const { UpdateBanner } = await import("./UpdateBanner");
    inRouter(<UpdateBanner />);
    await settle();
  }

  it("shows version and first note; Download opens an https page; skip hides it", async () => {
    await mountBanner({
      version: "1.54.0",
      downloadUrl: "https://tolmar.example/download/vhx",
      releaseNotes: "# 1.54.0\n- Faster start\n- More",
    });
    const strip = screen.getByRole("status");
    expect(strip.textContent).toContain("New version 1.54.0 available");
    expect(strip.textContent).toContain("— Faster start");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await settle();
    expect(c.bridge.opened).toEqual([expect.stringMatching(/^https:\/\/tolmar\.example\/download\/vhx/)]);
    fireEvent.click(screen.getByRole("button", { name: "Skip this version" }));
    expect(screen.queryByRole("status")).toBeNull();
    const { useSettingsStore } = await import("@/store/settingsStore");
    expect(useSettingsStore.getState().skippedUpdateVersion).toBe("1.54.0");
  });

  it.each(["http://tolmar.example/download", "file:///usr/bin/vhx", "javascript:alert(1)", "not a url"])(
    "a download link %s gets no button",
    async (downloadUrl) => {
      await mountBanner({ version: "1.54.0", downloadUrl });
      expect(screen.getByRole("status").textContent).toContain("1.54.0");
      expect(screen.queryByRole("button", { name: "Download" })).toBeNull();
      expect(screen.getByRole("button", { name: "Later" })).toBeTruthy();
    },
  );

  it("notes made only of headings show the dash alone; the close icon hides the strip", async () => {
    await mountBanner({ version: "1.54.0", downloadUrl: "https://tolmar.example/d", releaseNotes: "# 1.54\n## Fixes" });
    expect(screen.getByRole("status").textContent).toMatch(/available\s*—\s*Download/);
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

// --- suspension ------------------------------------------------------------------------------

const status = (over: Partial<AccountStatus>): AccountStatus => ({
  accountAgeDays: 400,
  arrearsUsd: 0,
  suspended: false,
  inCollections: false,
  bonusGrants: [],
  fetchedAt: 0,
  ...over,
});

describe("suspension banner", () => {
  it.each([
    { name: "no arrears", s: status({}), want: null },
    { name: "established, 24.99 of 50", s: status({ arrearsUsd: 24.99 }), want: null },
    { name: "established, 25 of 50", s: status({ arrearsUsd: 25 }), want: ["warn", "estWarnBody", 25, 30] },
    { name: "new, 4.99 of 10", s: status({ accountAgeDays: 29, arrearsUsd: 4.99 }), want: null },
    { name: "new, 5 of 10", s: status({ accountAgeDays: 29, arrearsUsd: 5 }), want: ["warn", "newWarnBody", 10, 14] },
    { name: "30 days is established", s: status({ accountAgeDays: 30, arrearsUsd: 5 }), want: null },
    {
      name: "suspended, new",
      s: status({ accountAgeDays: 3, suspended: true }),
      want: ["suspended", "newSuspendedBody", 10, 14],
    },
    { name: "suspended, established", s: status({ suspended: true }), want: ["suspended", "estSuspendedBody", 50, 30] },
    {
      name: "suspended and in collections",
      s: status({ suspended: true, inCollections: true, arrearsUsd: 120 }),
      want: ["collections", "estCollectBody", 100, 60],
    },
  ])("$name", async ({ s, want }) => {
    const { suspensionNotice } = await import("./SuspensionBanner");
    // null settings and null values: the built-in defaults
    for (const settings of [null, { estAccountSuspendUsd: null, newAccountAgeDays: undefined }]) {
      const n = suspensionNotice(s, settings as never);
      expect(n && [n.severity, n.body.split(".").pop(), n.amountUsd, n.days]).toEqual(want);
    }
  });

  it("settings from the web API move the thresholds", async () => {
    const { suspensionNotice } = await import("./SuspensionBanner");
    const settings = { estAccountSuspendUsd: 20, estAccountSuspendDays: 7 };
    expect(suspensionNotice(status({ arrearsUsd: 9.99 }), settings)).toBeNull();
    expect(suspensionNotice(status({ arrearsUsd: 10 }), settings)).toMatchObject({ amountUsd: 10, days: 7 });
  });

  it("renders the established warning with the arrears; Pay now goes to the credit balance", async () => {
    c.signIn();
    c.web.on("GET", WEB_BASE + "/api/me/account-status", json(200, { account_age_days: 90, arrears_usd: 31.5 }));
    // every threshold null: the built-in ones
    c.web.on("GET", WEB_BASE + "/api/me/billing-settings", json(200, { est_account_suspend_usd: null }));
    const { SuspensionBanner } = await import("./SuspensionBanner");
    inRouter(<SuspensionBanner />);
    await until(() => screen.queryByRole("alert") !== null, "the banner");
    const alert = screen.getByRole("alert");
    expect(alert.dataset.severity).toBe("warn");
    expect(alert.textContent).toContain(
      "Unpaid charges have reached $31.5000. Settle within 30 days to avoid suspension.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Pay now" }));
    expect(screen.getByTestId("where").textContent).toBe("/credit-balance");
  });

  it("a failing status shows nothing", async () => {
    c.signIn();
    c.web.on("GET", WEB_BASE + "/api/me/account-status", json(500, ""));
    const { SuspensionBanner } = await import("./SuspensionBanner");
    inRouter(<SuspensionBanner />);
    await settle();
    expect(c.web.requests("GET", WEB_BASE + "/api/me/account-status")).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

// --- rate limit ------------------------------------------------------------------------------

describe("rate-limit banner", () => {
  it.each([
    { name: "just set", retry: 30, elapsed: 0, want: 30 },
    { name: "10 s before a restart", retry: 30, elapsed: 10_000, want: 20 },
    { name: "part of a second", retry: 30, elapsed: 10_400, want: 20 },
    { name: "over", retry: 30, elapsed: 30_000, want: 0 },
    { name: "long over", retry: 30, elapsed: 999_000, want: 0 },
    { name: "clock set back an hour", retry: 30, elapsed: -3_600_000, want: 30 },
    { name: "fractional wait, clock set back", retry: 2.5, elapsed: -10_000, want: 3 },
  ])("remaining: $name → $want", async ({ retry, elapsed, want }) => {
    const { rateLimitRemaining } = await import("./RateLimitBanner");
    expect(rateLimitRemaining({ retryAfterSec: retry, setAt: 1_000_000 }, 1_000_000 + elapsed)).toBe(want);
  });

  const text = () => screen.queryByRole("alert")?.textContent ?? null;

  it("a limit set 10 s before a restart shows about 20 s and counts down, then clears the record", async () => {
    fakeTimers();
    localStorage.setItem(
      "vhx-settings",
      JSON.stringify({
        state: { rateLimitInfo: { retryAfterSec: 30, limit: 60, setAt: Date.now() - 10_000 } },
        version: 5,
      }),
    );
    const { RateLimitBanner } = await import("./RateLimitBanner");
    const { useSettingsStore } = await import("@/store/settingsStore");
    render(<RateLimitBanner />);
    expect(text()).toContain("Try again in 20s.");
    expect(text()).toContain("Your current tier allows 60 requests per minute.");
    await act(async () => void vi.advanceTimersByTime(5_000));
    expect(text()).toContain("Try again in 15s.");
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(text()).toBeNull();
    expect(useSettingsStore.getState().rateLimitInfo).toBeNull();
  });

  it("the clock set back does not lengthen the wait; the close icon ends it at once", async () => {
    fakeTimers();
    const { RateLimitBanner } = await import("./RateLimitBanner");
    const { useSettingsStore } = await import("@/store/settingsStore");
    render(<RateLimitBanner />);
    await act(async () => useSettingsStore.getState().setRateLimitInfo({ retryAfterSec: 30 }));
    expect(text()).toContain("Try again in 30s.");
    expect(text()).not.toContain("requests per minute");
    vi.setSystemTime(Date.now() - 3_600_000);
    await act(async () => void vi.advanceTimersByTime(1_000));
    expect(text()).toContain("Try again in 30s.");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(text()).toBeNull();
    expect(useSettingsStore.getState().rateLimitInfo).toBeNull();
  });
});

// --- welcome back ----------------------------------------------------------------------------

describe("welcome-back toast", () => {
  it.each([
    ["Ola Nordmann", "ola@example.no", "Ola Nordmann"],
    ["  Kari  ", "", "Kari"],
    ["   ", "per.hansen@example.no", "per.hansen"],
    ["", "anne@sub@example.no", "anne"],
    ["", "no-at-sign", "no-at-sign"],
    ["", "@example.no", ""],
    ["", "", ""],
  ])("name %j, e-mail %j greets %j", async (name, email, want) => {
    const { greetingName } = await import("./WelcomeBackToast");
    expect(greetingName(name, email)).toBe(want);
  });

  it("shows name and balance for 4 s, then clears the flag; a user without a name gets the plain greeting", async () => {
    fakeTimers();
    const { WelcomeBackToast } = await import("./WelcomeBackToast");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({
      userName: "",
      userEmail: "ola@example.no",
      creditBalance: 12.5,
      language: "nb",
      currency: "usd",
    });
    render(<WelcomeBackToast />);
    expect(screen.queryByRole("status")).toBeNull();
    await act(async () => useSettingsStore.getState().setWelcomeBackPending(true));
    expect(screen.getByRole("status").textContent).toContain("Velkommen tilbake, ola");
    expect(screen.getByRole("status").textContent).toContain("Saldo: $12.5000");
    await act(async () => void vi.advanceTimersByTime(3_999));
    expect(screen.queryByRole("status")).not.toBeNull();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
    expect(useSettingsStore.getState().welcomeBackPending).toBe(false);

    useSettingsStore.setState({ userEmail: "", language: "en" });
    await act(async () => useSettingsStore.getState().setWelcomeBackPending(true));
    expect(screen.getByRole("status").textContent).toMatch(/^👋Welcome backBalance/);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(useSettingsStore.getState().welcomeBackPending).toBe(false);
  });
});

// --- restarted view ----------------------------------------------------------------------------

describe("restarted-view notice", () => {
  it.each([
    [true, "en", "The window was restarted"],
    [true, "nb", "Vinduet ble startet på nytt"],
    [false, "en", null],
  ] as const)("a page whose bridge says restarted=%j shows, in %s: %j", async (restarted, language, title) => {
    installBridge(createTestBridge({ dataDir: c.data.dir, restarted }));
    const { ViewRestartedToast } = await import("./ViewRestartedToast");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ language });
    render(<ViewRestartedToast />);
    expect(document.querySelector("[data-vhx-toast=view-restarted] [data-vhx-title]")?.textContent ?? null).toBe(title);
  });

  it("stays until the user closes it", async () => {
    fakeTimers();
    installBridge(createTestBridge({ dataDir: c.data.dir, restarted: true }));
    const { ViewRestartedToast } = await import("./ViewRestartedToast");
    const shown = () => document.querySelector("[data-vhx-toast=view-restarted]") !== null;
    render(<ViewRestartedToast />);
    await act(async () => void vi.advanceTimersByTime(10 * 60_000));
    expect(shown()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(shown()).toBe(false);
  });
});

// --- session warning and logout --------------------------------------------------------------

describe("session warning and logout dialog", () => {
  async function mountBoth() {
    const { SessionWarningBanner } = await import("./SessionWarningBanner");
    const { LogoutConfirm } = await import("./LogoutConfirm");
    const { useSettingsStore } = await import("@/store/settingsStore");
    inRouter(
      <>
        <SessionWarningBanner />
        <LogoutConfirm />
      </>,
    );
    return useSettingsStore;
  }

  it("Sign in again opens the dialog; Escape, the backdrop, the close icon and Cancel each close it", async () => {
    const store = await mountBoth();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => store.getState().setSessionWarning(true));
    const closers: [string, () => void][] = [
      ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
      ["backdrop", () => fireEvent.click(document.querySelector("[data-vhx-dialog]") as Element)],
      ["close icon", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
      ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ];
    for (const [name, close] of closers) {
      fireEvent.click(screen.getByRole("button", { name: "Sign in again" }));
      expect(screen.getByRole("dialog").textContent, name).toContain("Log out?");
      // a click inside the dialog is no click on the backdrop
      fireEvent.click(screen.getByRole("dialog"));
      expect(screen.queryByRole("dialog"), name).not.toBeNull();
      act(close);
      expect(screen.queryByRole("dialog"), name).toBeNull();
      expect(store.getState().sessionWarning, name).toBe(true);
    }
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Log out ends the session, closes the dialog and the warning, and goes to the sign-in screen", async () => {
    c.signIn("at-logout");
    const store = await mountBoth();
    await act(async () => store.setState({ sessionWarning: true, showLogoutConfirm: true, isConnectedToTolmar: true }));
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    await until(() => screen.getByTestId("where").textContent === "/onboarding", "the sign-in route");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(store.getState().isConnectedToTolmar).toBe(false);
    expect(c.bridge.credentials.entries.has("AUTH_TOKEN")).toBe(false);
  });
});
