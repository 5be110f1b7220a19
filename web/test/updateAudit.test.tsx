// The version comparison, the update check's banner state with skip and dismiss, and the local
// audit trail of the signed-in user.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openClient, WEB_BASE, type Client } from "./client";
import { fakeTimers, flush, json, until } from "./services";
import { rawDb } from "./helpers";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
const LATEST = WEB_BASE + "/api/vhx/latest-version";

afterEach(async () => {
  cleanup();
  await c.close();
});

describe("update check", () => {
  it("isNewerVersion", async () => {
    c = openClient();
    const { isNewerVersion } = await import("@/lib/updateCheck");
    const table: [string, string, boolean][] = [
      ["2.3.1", "2.3.2", true],
      ["2.3.1", "2.4", true],
      ["2.3.1", "3", true],
      ["2.3.1", "2.3.1", false],
      ["2.3.1", "2.3.1.0", false],
      ["2.3.1", "2.3.1.1", true],
      ["2.3.1", "2.3.0", false],
      ["2.3.1", "2.2.9", false],
      ["2.3", "2.3.0.1", true],
      ["2.3.1", "2.3.x", false],
      ["2.3.1", "2.3.2-beta", false],
      ["dev", "9.9.9", false],
      ["2.3.1", "", false],
      ["1.53.111", "1.53.112", true],
      ["1.53.111", "1.60", true],
    ];
    for (const [current, latest, want] of table)
      expect(isNewerVersion(current, latest), `${current} → ${latest}`).toBe(want);
  });

  it("fetchLatestVersion: the record, or null without version or link, or on any status but 2xx", async () => {
    c = openClient();
    const { fetchLatestVersion } = await import("@/lib/updateCheck");
    c.web.on(
      "GET",
      LATEST,
      json(200, { version: "2.0.0", downloadUrl: "https://tolmar.example/dl/vhx.exe", releaseNotes: ["a"] }),
    );
    expect(await fetchLatestVersion()).toEqual({
      version: "2.0.0",
      publishedUtc: "",
      downloadUrl: "https://tolmar.example/dl/vhx.exe",
      releaseNotes: ["a"],
    });
    expect(c.web.requests("GET", LATEST)[0].headers).toEqual({ Accept: "application/json" });
    for (const a of [
      json(200, { version: "2.0.0" }),
      json(200, { downloadUrl: "https://x" }),
      json(404, ""),
      json(500, ""),
      json(200, "x"),
    ]) {
      c.web.on("GET", LATEST, a);
      expect(await fetchLatestVersion()).toBeNull();
    }
  });

  it("the banner: shown for a newer version, skip lasts until another version, dismiss for the hook's life", async () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    c = openClient({ appVersion: "2.3.1" });
    fakeTimers();
    let announced = "2.3.2";
    c.web.on("GET", LATEST, () => json(200, { version: announced, downloadUrl: "https://tolmar.example/dl" }));
    const { useUpdateCheck, safeDownloadUrl, openUpdateDownload } = await import("@/lib/updateCheck");
    const { useSettingsStore } = await import("@/store/settingsStore");
    const hook = renderHook(() => useUpdateCheck());
    await until(() => hook.result.current.latestInfo !== null, "the first check");
    expect(hook.result.current).toMatchObject({ currentVersion: "2.3.1", showBanner: true });
    expect(safeDownloadUrl(hook.result.current.latestInfo)).toBe("https://tolmar.example/dl");
    act(() => hook.result.current.skipVersion());
    expect(hook.result.current.showBanner).toBe(false);
    expect(useSettingsStore.getState().skippedUpdateVersion).toBe("2.3.2");
    // the same version on focus stays hidden; a newer one every 30 minutes shows again
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await act(() => flush());
    expect(hook.result.current.showBanner).toBe(false);
    announced = "2.3.3";
    await act(async () => void vi.advanceTimersByTime(1_800_000));
    await until(() => hook.result.current.latestInfo?.version === "2.3.3", "the timed check");
    expect(hook.result.current.showBanner).toBe(true);
    act(() => hook.result.current.dismissSession());
    expect(hook.result.current.showBanner).toBe(false);
    // an announced version that is not newer clears it; a failed check keeps what was there
    announced = "2.3.1";
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await until(() => hook.result.current.latestInfo === null, "the cleared info");
    hook.unmount();
    // a new mount has no dismissal; an http link is never offered for opening
    c.web.on("GET", LATEST, json(200, { version: "9.0.0", downloadUrl: "http://tolmar.example/dl" }));
    const again = renderHook(() => useUpdateCheck());
    await until(() => again.result.current.latestInfo !== null, "the new mount's check");
    expect(again.result.current.showBanner).toBe(true);
    expect(safeDownloadUrl(again.result.current.latestInfo)).toBeNull();
    // opening: the https page in the system browser, nothing else, nothing downloaded here
    expect(await openUpdateDownload(again.result.current.latestInfo)).toBe(false);
    expect(await openUpdateDownload({ version: "9", publishedUtc: "", downloadUrl: "https://tolmar.example/dl" })).toBe(
      true,
    );
    expect(c.bridge.opened).toEqual(["https://tolmar.example/dl"]);
    expect(c.log.lines.filter((l) => l.startsWith("[updateCheck]"))).toEqual([
      "[updateCheck] not opening a download link that is not https",
    ]);
  });
});

describe("audit", () => {
  it("no user: no row and no failure; listing is empty", async () => {
    c = openClient();
    const audit = await import("@/lib/auditService");
    const { getDb } = await import("@/lib/db");
    await getDb();
    await audit.logAuditEvent("auth", "auth.logout");
    expect(await audit.listAuditEvents()).toEqual([]);
    const db = rawDb(c.data.dbPath);
    expect(db.prepare("SELECT COUNT(*) AS n FROM audit_log").get()).toEqual({ n: 0 });
    db.close();
    expect(c.log.lines).toEqual([]);
  });

  it("rows of the current user only, newest first, the limit bound", async () => {
    c = openClient();
    const audit = await import("@/lib/auditService");
    const { getDb } = await import("@/lib/db");
    await getDb();
    const db = rawDb(c.data.dbPath);
    db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', 'u1')").run();
    const insert = db.prepare(
      "INSERT INTO audit_log (id, user_id, category, action, details, ts) VALUES (?, ?, 'export', ?, NULL, ?)",
    );
    for (let i = 0; i < 2100; i++)
      insert.run("r" + i, "u1", "a" + i, new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString());
    insert.run("other", "u2", "theirs", "2026-06-01T00:00:00.000Z");
    db.close();
    await audit.logAuditEvent("export", "export.csv.audit", "rows=3");
    const rows = await audit.listAuditEvents(2000);
    expect(rows).toHaveLength(2000);
    expect(rows[0]).toMatchObject({ category: "export", action: "export.csv.audit", details: "rows=3" });
    expect(rows[1].action).toBe("a2099");
    expect(rows.some((r) => r.action === "theirs")).toBe(false);
    expect(Object.keys(rows[0]).sort()).toEqual(["action", "category", "details", "id", "ts"]);
    expect(rows[0].id).toMatch(/^[0-9a-f-]{36}$/);
    const select = c.bridge.calls.filter(
      (x) => x.cmd === "plugin:sql|select" && String(x.args.query).includes("audit_log"),
    );
    expect(select.at(-1)?.args.values).toEqual(["u1", 2000]);
    expect(await audit.getCurrentUserId()).toBe("u1");
  });

  // a page replaced right after the call still leaves the row: the native side runs what it got
  it("a write nobody waits for is sent to the native side at the call, and lands", async () => {
    c = openClient();
    const audit = await import("@/lib/auditService");
    const { getDb } = await import("@/lib/db");
    await getDb();
    const db = rawDb(c.data.dbPath);
    db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', 'u1')").run();
    db.close();
    const before = c.bridge.calls.length;
    void audit.logAuditEvent("export", "export.pdf.audit", "pages=2");
    void audit.logAuditEventFor("u2", "auth", "auth.login.success");
    const sent = c.bridge.calls.slice(before);
    expect(sent.map((x) => [x.cmd, String(x.args.query).startsWith("INSERT INTO audit_log")])).toEqual([
      ["plugin:sql|execute", true],
      ["plugin:sql|execute", true],
    ]);
    const rows = () => {
      const d = rawDb(c.data.dbPath);
      const all = d.prepare("SELECT user_id, category, action, details FROM audit_log ORDER BY user_id").all();
      d.close();
      return all;
    };
    await until(() => rows().length === 2, "the audit rows");
    expect(rows()).toEqual([
      { user_id: "u1", category: "export", action: "export.pdf.audit", details: "pages=2" },
      { user_id: "u2", category: "auth", action: "auth.login.success", details: null },
    ]);
  });
});
