// The profile screen, its reset of the local test data on the real database, and the diagnostics
// tools: no character of the access token or the gateway key on screen, clipboard, report or console.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Client } from "@/test/client";
import { rawDb } from "@/test/helpers";
import { idToken, json } from "@/test/services";
import { openAccountWindow, renderAt, settle } from "@/test/account";
import { WEB_BASE } from "@/test/client";

// a token longer than the body cut, and a gateway key
const TOKEN = "tk" + "Q7x".repeat(400);
const KEY = "vk-live-5f4e3d2c1b0a9988";
let c: Client;
let clipboard: string[];

function open(claims: Record<string, unknown> = {}) {
  c = openAccountWindow(TOKEN, { name: "Kari Nordmann", email: "kari@example.no", ...claims });
  clipboard = [];
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (t: string) => void clipboard.push(t) },
  });
}

afterEach(async () => {
  cleanup();
  for (const line of c.log.lines) {
    expect(line).not.toContain(TOKEN.slice(0, 30));
    expect(line).not.toContain(KEY);
  }
  await c.close();
});

async function showProfile() {
  const { ProfileView } = await import("./ProfileView");
  const r = renderAt(<ProfileView />, "/profile");
  // the load has ended when the refresh button is usable again
  await waitFor(
    () => expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(false),
    {
      timeout: 10000,
    },
  );
  await settle();
  return r;
}

describe("the profile", () => {
  beforeEach(() => open({ roles: "Admin" }));

  it("falls back to the id token when the profile cannot be read", async () => {
    c.web.on("GET", WEB_BASE + "/api/me", json(500, ""));
    await showProfile();
    expect(screen.getByTestId("profile-name").textContent).toBe("Kari Nordmann");
    expect(screen.getByText("kari@example.no")).toBeTruthy();
    expect(screen.getByText("sub-1")).toBeTruthy();
    expect(screen.queryByText(/Last synced: —/)).toBeNull();
  });

  it("shows the profile's figures", async () => {
    c.web.on(
      "GET",
      WEB_BASE + "/api/me",
      json(200, {
        email: "ola@example.no",
        name: "Ola",
        userId: "u-77",
        credits: { balance: 4.99 },
        agentCode: "AG-1",
      }),
    );
    await showProfile();
    expect(screen.getByTestId("profile-name").textContent).toBe("Ola");
    expect(screen.getByTestId("profile-balance").textContent).toBe("$4.9900");
    const bar = screen.getByTestId("balance-bar");
    expect(bar.dataset.colour).toBe("warning");
    expect(bar.style.width).toBe("24.95%");
    expect(screen.getByText("AG-1")).toBeTruthy();
  });

  it.each([
    [4.99, "warning", 24.95],
    [0.5, "danger", 2.5],
    [1, "warning", 5],
    [5, "success", 25],
    [25, "success", 100],
    [-2, "danger", 0],
  ])("a balance of %s: %s bar at %s %%", async (usd, colour, width) => {
    const { balanceBar } = await import("./ProfileView");
    const b = balanceBar(usd);
    expect(b.colour).toBe(colour);
    expect(b.widthPct).toBeCloseTo(width, 6);
  });

  it.each([
    [["Admin"], true],
    ["SYSTEMADMIN", true],
    [["User", "systemadmin"], true],
    [["administrator"], false],
    [{ role: "admin" }, false],
    [undefined, false],
  ])("roles %j: administrator %s", async (roles, admin) => {
    const { isAdminRole, rolesOf } = await import("./ProfileView");
    expect(isAdminRole(rolesOf(roles))).toBe(admin);
  });

  it("the debug card only for administrators", async () => {
    c.web.on("GET", WEB_BASE + "/api/me", json(500, ""));
    await showProfile();
    expect(screen.getByText(/Diagnostics \(Show diagnostics\)/)).toBeTruthy();
    cleanup();
    c.bridge.credentials.entries.set("ID_TOKEN", idToken({ sub: "sub-1", roles: ["administrator"] }));
    await showProfile();
    expect(screen.queryByText(/Diagnostics/)).toBeNull();
  });
});

describe("the reset of the local test data", () => {
  beforeEach(() => open({ roles: ["Admin"] }));

  async function seed(userId: string) {
    await (await import("@/lib/db")).getDb();
    const db = rawDb(c.data.dbPath);
    db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', ?)").run(userId);
    const now = new Date().toISOString();
    for (const u of ["sub-1", "other"]) {
      db.prepare("INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES (?, 't', ?, ?, ?)").run(
        "c-" + u,
        now,
        now,
        u,
      );
      for (const i of [1, 2])
        db.prepare(
          "INSERT INTO messages (id, conv_id, role, content, ts, user_id) VALUES (?, ?, 'user', 'x', ?, ?)",
        ).run(`m${i}-${u}`, "c-" + u, now, u);
      db.prepare(
        "INSERT INTO knowledge_docs (id, filename, content, created_at, user_id) VALUES (?, 'f', 'x', ?, ?)",
      ).run("k-" + u, now, u);
      db.prepare(
        "INSERT INTO lab_results (id, test_type, run_at, result_json, user_id) VALUES (?, 't', ?, '{}', ?)",
      ).run("l-" + u, now, u);
      db.prepare("INSERT INTO analytics_events (id, event_type, ts, user_id) VALUES (?, 'e', ?, ?)").run(
        "a-" + u,
        now,
        u,
      );
      db.prepare("INSERT INTO audit_log (id, user_id, category, action, ts) VALUES (?, ?, 'auth', 'x', ?)").run(
        "au-" + u,
        u,
        now,
      );
    }
    db.close();
  }
  const counts = () => {
    const db = rawDb(c.data.dbPath);
    try {
      const out: Record<string, number> = {};
      for (const t of ["conversations", "messages", "knowledge_docs", "lab_results", "analytics_events", "audit_log"])
        out[t] = (db.prepare(`SELECT COUNT(*) AS n FROM ${t}`).get() as { n: number }).n;
      return out;
    } finally {
      db.close();
    }
  };
  const ALL = { conversations: 2, messages: 4, knowledge_docs: 2, lab_results: 2, analytics_events: 2, audit_log: 2 };

  async function openDebugAndWipe(answer: boolean) {
    c.web.on("GET", WEB_BASE + "/api/me", json(500, ""));
    await showProfile();
    fireEvent.click(screen.getByText(/Diagnostics \(Show diagnostics\)/));
    c.bridge.confirmAnswers.push(answer);
    fireEvent.click(screen.getByRole("button", { name: "Delete local data" }));
    await settle(30);
  }

  it("declined: nothing is deleted", async () => {
    await seed("sub-1");
    await openDebugAndWipe(false);
    expect(c.bridge.messages.at(-1)).toMatchObject({ kind: "confirm" });
    expect(String(c.bridge.messages.at(-1)?.message)).toContain("  • audit log");
    expect(counts()).toEqual(ALL);
    expect(screen.queryByTestId("wipe-status")).toBeNull();
  });

  it("confirmed: only this user's rows go, with the counts there were", async () => {
    await seed("sub-1");
    const { useChatStore } = await import("@/store/chatStore");
    useChatStore.setState({ totalTokensSaved: 99 });
    await openDebugAndWipe(true);
    await waitFor(() => expect(screen.getByTestId("wipe-status").textContent).toMatch(/^Done/));
    expect(screen.getByTestId("wipe-status").textContent).toBe(
      "Done. Deleted: 1 conversations, 2 messages, 1 knowledge docs, 1 lab rows, 1 analytics events, 1 audit rows.",
    );
    expect(counts()).toEqual({
      conversations: 1,
      messages: 2,
      knowledge_docs: 1,
      lab_results: 1,
      analytics_events: 1,
      audit_log: 1,
    });
    expect(useChatStore.getState().totalTokensSaved).toBe(0);
  });

  it("without a user id: the Norwegian error, nothing deleted", async () => {
    await seed("");
    await openDebugAndWipe(true);
    await waitFor(() =>
      expect(screen.getByTestId("wipe-status").textContent).toBe(
        "Error: Ingen innlogget bruker — logg inn før nullstilling",
      ),
    );
    expect(counts()).toEqual(ALL);
  });

  it("a delete that fails part-way leaves every row", async () => {
    await seed("sub-1");
    const db = rawDb(c.data.dbPath);
    db.exec(
      "CREATE TRIGGER keep_audit BEFORE DELETE ON audit_log BEGIN SELECT RAISE(ABORT, 'audit rows are kept'); END",
    );
    db.close();
    await openDebugAndWipe(true);
    await waitFor(() => expect(screen.getByTestId("wipe-status").textContent).toMatch(/^Error: .*audit rows are kept/));
    expect(counts()).toEqual(ALL);
  });
});

describe("diagnostics", () => {
  beforeEach(() => open({ roles: "Admin" }));

  const SECRET_BODIES = [
    JSON.stringify({ varnKey: KEY }),
    JSON.stringify({ VarnKey: KEY, data: { VARNKEY: KEY, apiSecret: "s3cr3t-value", password: "pw-hunter2" } }),
    JSON.stringify({ echo: "Bearer " + TOKEN, pad: "x".repeat(600) }),
    "<html>not json " + KEY + ' "access_token": "' + TOKEN + '"</html>',
    "x".repeat(499) + KEY,
  ];

  it("the report: 17 probes in order, masked bodies cut at 500, no token character", async () => {
    const { SYNC_DIAGNOSTIC_PATHS, runSyncDiagnostics, buildSyncDiagnosticsReport } = await import("./diagnostics");
    const { useSettingsStore } = await import("@/store/settingsStore");
    act(() => useSettingsStore.setState({ varnApiKey: KEY }));
    const order: string[] = [];
    let inFlight = 0;
    c.bridge.calls.length = 0;
    const bodies = [...SECRET_BODIES];
    for (const [i, path] of SYNC_DIAGNOSTIC_PATHS.entries()) {
      const u = new URL(WEB_BASE + path);
      c.web.on("GET", u.origin + u.pathname, async () => {
        inFlight++;
        expect(inFlight).toBe(1);
        order.push(path);
        await new Promise((r) => setTimeout(r, 1));
        inFlight--;
        if (i === 3) return json(204, "");
        if (i === 4) return json(302, "moved");
        if (i === 5) return json(401, "no");
        if (i === 6) throw "Request failed: connection refused (url: " + u.href + ")";
        return json(i % 2 ? 200 : 500, bodies.shift() ?? "ok");
      });
    }
    const d = await runSyncDiagnostics();
    expect(order).toEqual([...SYNC_DIAGNOSTIC_PATHS]);
    expect(d.summary).toEqual({ total: 17, ok: 7, unauthorized: 1, notFound: 0, serverError: 7, networkError: 1 });
    for (const p of d.results) {
      expect(p.bodyPreview.length).toBeLessThanOrEqual(500);
      expect(p.authPrefix).toBe(`Bearer (${TOKEN.length} chars)`);
    }
    const report = buildSyncDiagnosticsReport(d);
    expect(report.split("\n")[0]).toBe("# VHX sync-diagnose");
    expect(report).toContain(`**Token i keychain:** ja (${TOKEN.length} tegn)`);
    expect(report.match(/^### GET /gm)).toHaveLength(17);
    expect(report).toContain("- **Body:** _(empty)_");
    expect(report).toContain(" (network error: Request failed: connection refused");
    expect(report).toContain("[masked: " + KEY.length + " chars]");
    for (const secret of [KEY, "s3cr3t-value", "pw-hunter2", TOKEN.slice(0, 40), TOKEN.slice(-40)])
      expect(report).not.toContain(secret);
    // a key past the cut is masked before the cut: no piece of it shows
    expect(report).not.toContain(KEY.slice(0, 8));
  });

  it("without a token the probes still go, without Authorization", async () => {
    const { runSyncDiagnostics, buildSyncDiagnosticsReport } = await import("./diagnostics");
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    const d = await runSyncDiagnostics();
    expect(c.web.log.filter((r) => r.url.startsWith(WEB_BASE + "/api/"))).toHaveLength(17);
    for (const r of c.web.log) expect(r.headers.Authorization).toBeUndefined();
    expect(buildSyncDiagnosticsReport(d)).toContain("**Token i keychain:** NEI — login mangler");
  });

  it("a hung probe ends after 15 s as a time-out and the run goes on", async () => {
    const { probeEndpoint, PROBE_LIMIT_MS } = await import("./diagnostics");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    c.web.on("GET", WEB_BASE + "/api/me", () => new Promise(() => undefined));
    const p = probeEndpoint(WEB_BASE + "/api/me", TOKEN);
    await vi.advanceTimersByTimeAsync(PROBE_LIMIT_MS);
    expect(await p).toMatchObject({ status: 0, ok: false, error: "timeout", bodyPreview: "" });
    vi.useRealTimers();
  });

  it("the screen: run, figures, copy and save through the save dialog", async () => {
    c.web.on("GET", WEB_BASE + "/api/me", json(401, { varnKey: KEY }));
    await showProfile();
    fireEvent.click(screen.getByText(/Diagnostics \(Show diagnostics\)/));
    fireEvent.click(screen.getByRole("button", { name: "Kjør sync-diagnose" }));
    await waitFor(() => expect(screen.getByTestId("sync-figures")).toBeTruthy(), { timeout: 10000 });
    expect(screen.getByTestId("sync-figures").textContent).toContain(`Token: ${TOKEN.length} tegn`);
    expect(screen.getByTestId("sync-figures").textContent).toContain("1 × 401");
    fireEvent.click(screen.getByRole("button", { name: "Kopier" }));
    await settle();
    expect(clipboard).toHaveLength(1);
    expect(clipboard[0]).not.toContain(KEY);
    expect(clipboard[0]).not.toContain(TOKEN.slice(0, 20));
    // the save dialog answers a path: the report is written there, as typed
    c.bridge.calls.length = 0;
    const path = c.data.dir + "/report";
    const saveAnswers = [path];
    const orig = c.bridge.invoke.bind(c.bridge);
    c.bridge.invoke = async (cmd: string, args?: unknown) =>
      cmd === "plugin:dialog|save" ? (saveAnswers.shift() ?? null) : orig(cmd, args);
    fireEvent.click(screen.getByRole("button", { name: "Lagre som .md" }));
    await settle(20);
    const write = c.bridge.calls.find((x) => x.cmd === "write_text_file");
    expect(write?.args.path).toBe(path);
    expect(write?.args.contents).toBe(clipboard[0]);
  });

  it("the auth probe's copy text names lengths only", async () => {
    c.web.on("GET", WEB_BASE + "/api/account/varn-key", json(200, { varnKey: KEY, note: "x".repeat(700) }));
    c.web.on("GET", WEB_BASE + "/api/me", json(200, { agentId: "ag-1", token: TOKEN }));
    await showProfile();
    fireEvent.click(screen.getByText(/Diagnostics \(Show diagnostics\)/));
    fireEvent.click(screen.getByRole("button", { name: "Run probe" }));
    await screen.findByText("VARN-key endpoint");
    fireEvent.click(screen.getByRole("button", { name: "Copy result" }));
    await settle();
    const text = clipboard[0];
    expect(text.split("\n")[0]).toBe("=== VARN-KEY ENDPOINT ===");
    expect(text).toContain('AgentId:   "ag-1"');
    expect(text).not.toContain(KEY);
    expect(text).not.toContain(TOKEN.slice(0, 20));
    expect(document.body.textContent).not.toContain(KEY);
    expect(document.body.textContent).not.toContain(TOKEN.slice(0, 20));
  });

  it("the mirror dump's month starts on the local first day east of UTC after midnight", async () => {
    const { buildMirrorDump, controlPercentage } = await import("./diagnostics");
    vi.stubEnv("TZ", "Asia/Tokyo");
    try {
      // 00:30 on 1 April in Tokyo is still 31 March in UTC
      const dump = await buildMirrorDump(new Date("2026-03-31T15:30:00Z"));
      expect(dump.split("\n")[2]).toBe("Periode:   2026-04-01 → 2026-04-01");
    } finally {
      vi.unstubAllEnvs();
    }
    expect(controlPercentage(0, 0)).toBe(0);
    expect(controlPercentage(1, 1)).toBe(50);
    expect(controlPercentage(2, 1)).toBe(33);
    const dump = await buildMirrorDump();
    expect(dump.split("\n")[0]).toBe("=== VHX mirror-debug ===");
    expect(dump).toContain("(null — endepunkt unåelig)");
    expect(dump).toContain("plan:        (null — KQ1 mangler endpoint)");
  });
});
