// The health probe through the command and the fallback, its time-out, the monitor's transitions
// and boxes, the web view's network events, a stale probe, and a new auth URL.
import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HttpResult } from "@/lib/bridge";
import { lookup } from "@/shell/dictionary";
import { openClient, WEB_BASE, type Client } from "./client";
import { deferred, fakeTimers, flush, json, until } from "./services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

// the boxes' English texts
const OFFLINE = lookup("en", "offline.bannerTitle");
const RECONNECTED = lookup("en", "offline.reconnectedTitle");

let c: Client;
let online = true;
const HEALTH = WEB_BASE + "/api/health";

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  online = true;
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => online });
});

afterEach(async () => {
  cleanup();
  Reflect.deleteProperty(navigator, "onLine");
  vi.unstubAllGlobals();
  await c.close();
});

describe("health probe", () => {
  const viaCommand: [number, boolean][] = [
    [200, true],
    [401, true],
    [404, true],
    [499, true],
    [500, false],
    [503, false],
  ];
  for (const [status, up] of viaCommand)
    it(`status ${status} through the command is ${up ? "online" : "offline"}`, async () => {
      c.web.on("GET", HEALTH, json(status, ""));
      const { probeHealth } = await import("@/lib/connectivity");
      expect(await probeHealth()).toBe(up);
      expect(c.web.requests("GET", HEALTH)[0]).toMatchObject({ headers: {}, body: null });
    });

  const viaFetch: [number | "throw", boolean][] = [
    [204, true],
    [401, true],
    [404, false],
    [403, false],
    ["throw", false],
  ];
  for (const [status, up] of viaFetch)
    it(`the command fails, the web view's own request answers ${status}: ${up ? "online" : "offline"}`, async () => {
      c.web.on("GET", HEALTH, () => {
        throw "Refusing request to unapproved host: tolmar.example";
      });
      const fetched: string[] = [];
      vi.stubGlobal("fetch", async (url: string) => {
        fetched.push(url);
        if (status === "throw") throw new TypeError("Load failed");
        return new Response(null, { status });
      });
      const { probeHealth } = await import("@/lib/connectivity");
      expect(await probeHealth()).toBe(up);
      expect(fetched).toEqual([HEALTH]);
    });

  it("a probe that takes 6 s is offline at 5 s; a bad auth URL probes the default origin", async () => {
    fakeTimers();
    const held = deferred<HttpResult>();
    c.web.on("GET", HEALTH, () => held.promise);
    const { probeHealth } = await import("@/lib/connectivity");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ authUrl: "not a url" });
    let answer: boolean | null = null;
    void probeHealth().then((v) => (answer = v));
    await until(() => c.web.log.length === 1, "the probe");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBe(false);
    held.resolve(json(200, ""));
  });
});

describe("monitor", () => {
  async function mount() {
    const { ConnectivityMonitor } = await import("@/shell/ConnectivityMonitor");
    const { useSettingsStore } = await import("@/store/settingsStore");
    render(<ConnectivityMonitor />);
    return useSettingsStore;
  }
  // the bold title of the box shown, if any
  const box = () => screen.queryByRole("status")?.querySelector("[data-vhx-title]")?.textContent ?? null;
  const settle = async () => {
    await act(async () => {
      await flush(10);
    });
  };

  it("offline, then back: the reconnected box for 4 s; online to online shows nothing; a second reconnection restarts it", async () => {
    fakeTimers();
    let status = 500;
    c.web.on("GET", HEALTH, () => json(status, ""));
    const store = await mount();
    await settle();
    expect(box()).toBe(OFFLINE);
    expect(store.getState().isKq1Reachable).toBe(false);
    status = 200;
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(box()).toBe(RECONNECTED);
    expect(store.getState().isKq1Reachable).toBe(true);
    await act(async () => void vi.advanceTimersByTime(3_000));
    // offline again and back within the 4 s: the box stays 4 s from the new reconnection
    status = 500;
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(box()).toBe(OFFLINE);
    status = 200;
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(box()).toBe(RECONNECTED);
    await act(async () => void vi.advanceTimersByTime(3_999));
    expect(box()).toBe(RECONNECTED);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(box()).toBeNull();
    // online to online: nothing (the interval's probe, 30 s after the mount)
    await act(async () => void vi.advanceTimersByTime(23_000));
    await settle();
    expect(box()).toBeNull();
    expect(c.web.requests("GET", HEALTH).length).toBe(5);
  });

  it("the offline event shows the box at once; the network coming back probes", async () => {
    c.web.on("GET", HEALTH, json(200, ""));
    await mount();
    await settle();
    expect(box()).toBeNull();
    const before = c.web.log.length;
    online = false;
    act(() => void window.dispatchEvent(new Event("offline")));
    expect(box()).toBe(OFFLINE);
    // while the web view reports no network a check probes nothing
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(c.web.log.length).toBe(before);
    online = true;
    await act(async () => void window.dispatchEvent(new Event("online")));
    await settle();
    expect(box()).toBe(RECONNECTED);
  });

  it("a stale probe settling after a newer one changes nothing", async () => {
    const answers: ReturnType<typeof deferred<HttpResult>>[] = [];
    c.web.on("GET", HEALTH, () => {
      const d = deferred<HttpResult>();
      answers.push(d);
      return d.promise;
    });
    await mount();
    await until(() => answers.length === 1, "the first probe");
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await until(() => answers.length === 2, "the second probe");
    // the newer probe says offline, then the older one says online
    await act(async () => answers[1].resolve(json(500, "")));
    await settle();
    expect(box()).toBe(OFFLINE);
    await act(async () => answers[0].resolve(json(200, "")));
    await settle();
    expect(box()).toBe(OFFLINE);
  });

  it("a new auth URL sets the monitor up again against the new host and checks at once", async () => {
    c.web.on("GET", HEALTH, json(200, ""));
    c.web.on("GET", "https://other.example/api/health", json(500, ""));
    const { useConnectivity } = await import("@/lib/connectivity");
    const { useSettingsStore } = await import("@/store/settingsStore");
    const { result } = renderHook(() => useConnectivity());
    await settle();
    expect(result.current.status).toBe("online");
    act(() => useSettingsStore.getState().setAuthUrl("https://other.example/api/auth"));
    // not online yet from the new host's point of view: "checking" only while the window is not online
    await settle();
    expect(result.current.status).toBe("offline");
    expect(c.web.log.map((r) => r.url)).toEqual([HEALTH, "https://other.example/api/health"]);
  });
});
