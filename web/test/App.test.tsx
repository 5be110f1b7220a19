// The application root on the test rig's bridge: the sign-in button of the sign-in route by its
// translated label, the sign-in through the browser callback, and the signed-in start sequence.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountApp, startApp, stopApp, unmountApp, type AppRig } from "./appRig";
import type { TestBridge, TestProgram } from "./bridge";
import { rawDb, tempDataDir } from "./helpers";
import { fakeTimers, flush, goodClaims, idToken, json, TOKEN_URL, until, type Web } from "./services";

let rig: AppRig;
let data: ReturnType<typeof tempDataDir>;
let web: Web;
let program: TestProgram;
let bridge: TestBridge;

beforeEach(() => {
  rig = startApp();
  ({ data, web, program, bridge } = rig);
  web.on("GET", "https://tolmar.example/api/me", json(200, { preferredTheme: "light", useProxy: true }));
  web.on("GET", "https://tolmar.example/api/me/provider-keys", json(200, { keys: [] }));
});

afterEach(async () => {
  vi.useRealTimers();
  await stopApp(rig);
});

const mount = (language?: "en" | "nb") => mountApp(language, { untilOpened: true });

// the sign-in screen's main button
const button = () =>
  [...document.querySelectorAll("button")].find((b) =>
    /^(Sign in with Tolmar|Logg inn med Tolmar)$/.test(b.textContent ?? ""),
  ) ?? null;

describe("the application root", () => {
  it("signed out: the sign-in button, in the current language", async () => {
    await mount();
    await until(() => button() !== null, "the button");
    expect(button()?.textContent).toBe("Sign in with Tolmar");
    unmountApp();
    await mount("nb");
    await until(() => button() !== null, "the button");
    expect(button()?.textContent).toBe("Logg inn med Tolmar");
  });

  it("the splash gives way to the first screen itself: no frame of the entry path in between", async () => {
    // every insertion of a screen, by where it was put: in place of the splash (the root), or
    // into a frame that had already been drawn without it
    const into: string[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof Element && (n.matches("[data-vhx-screen]") || n.querySelector("[data-vhx-screen]")))
            into.push((r.target as Element).id || "a drawn frame");
    });
    watch.observe(document.body, { childList: true, subtree: true });
    await mount();
    await until(() => button() !== null, "the sign-in screen");
    watch.disconnect();
    expect(into).toEqual(["root"]);
  });

  it("the button signs in through the browser; the user is connected and the owner of the data", async () => {
    let nonce = "";
    web.on("POST", TOKEN_URL, () =>
      json(200, {
        access_token: "at-1",
        expires_in: 3600,
        refresh_token: "rt-1",
        id_token: idToken(goodClaims({ nonce, sub: "sub-7" })),
      }),
    );
    const { React, settings } = await mount();
    await until(() => button() !== null, "the button");
    await React.act(async () => button()?.click());
    await until(() => bridge.opened.length === 1, "the browser");
    const url = new URL(bridge.opened[0]);
    nonce = url.searchParams.get("nonce") as string;
    // a second press while signing in starts nothing
    await React.act(async () => button()?.click());
    program.events.emitNative(
      "oidc-callback",
      `tolmar-vhx://oauth/callback?code=c&state=${url.searchParams.get("state")}`,
    );
    // the welcome screen follows a first sign-in
    const screen = () => document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen");
    await until(() => screen() === "GetStartedView", "the welcome screen");
    expect(button()).toBeNull();
    expect(bridge.opened).toHaveLength(1);
    expect(program.credentials.entries.get("AUTH_TOKEN")).toBe("at-1");
    expect(settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
    const db = rawDb(data.dbPath);
    expect(db.prepare("SELECT value FROM settings WHERE key = 'USER_ID'").get()).toEqual({ value: "sub-7" });
    db.close();
  });

  it("signed in at start: no button, the account is pulled and the provider keys merged", async () => {
    program.credentials.entries.set("AUTH_TOKEN", "at-1");
    program.credentials.entries.set("ID_TOKEN", idToken(goodClaims({ sub: "sub-1" })));
    localStorage.setItem("vhx_auth_expires_at", String(Date.now() + 3600_000));
    const { settings } = await mount();
    // the profile and the account settings both read /api/me
    await until(
      () => web.requests("GET", "https://tolmar.example/api/me").length === 2,
      "the profile and the account pull",
    );
    // merged by the sign-in sequence and again as the connected stores load
    await until(() => web.requests("GET", "https://tolmar.example/api/me/provider-keys").length >= 1, "the key merge");
    expect(button()).toBeNull();
    expect(settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
  });

  it("a failed profile at start is tried again after 2 s and after 5 s more, then given up", async () => {
    program.credentials.entries.set("AUTH_TOKEN", "at-1");
    program.credentials.entries.set("ID_TOKEN", idToken(goodClaims({ sub: "sub-1" })));
    localStorage.setItem("vhx_auth_expires_at", String(Date.now() + 3600_000));
    fakeTimers();
    const at: number[] = [];
    // the profile and the account pull both read /api/me; here it always fails
    web.on("GET", "https://tolmar.example/api/me", () => {
      at.push(Date.now());
      return json(503, "busy");
    });
    const { React } = await mount();
    const advance = (ms: number) => React.act(async () => void vi.advanceTimersByTime(ms));
    await until(() => at.length === 2, "the profile and the pull");
    const failedAt = at[0];
    // each retry is due a moment after its wait, not before
    for (const [n, wait] of [
      [3, 2_000],
      [4, 5_000],
    ]) {
      await advance(wait - 1);
      await flush(20);
      expect(at).toHaveLength(n - 1);
      await advance(1);
      await until(() => at.length === n, `retry ${n - 2}`);
    }
    expect([at[2] - failedAt, at[3] - at[2]]).toEqual([2_000, 5_000]);
    // then given up
    await advance(60_000);
    await flush(20);
    expect(at).toHaveLength(4);
    expect(button()).toBeNull();
  });
});
