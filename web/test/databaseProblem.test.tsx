// The application root on a database file that cannot be used: a damaged file (its header
// overwritten, or cut to half) is named in a banner with the reason and the file, left byte for
// byte as it was, and set aside only through the banner's way out, after which the page starts
// on a new database. A database that another program holds is said on the splash after a while,
// and the start goes on when the lock goes.
import { readdirSync, readFileSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lookup } from "@/shell/i18n/dictionary";
import { mountApp, startApp, stopApp, unmountApp, type AppRig } from "./appRig";
import type { TestBridge } from "./bridge";
import { rawDb, tempDataDir } from "./helpers";
import { until } from "./services";

let rig: AppRig;
let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;

beforeEach(() => {
  rig = startApp();
  ({ data, bridge } = rig);
});

afterEach(() => stopApp(rig));

const mount = (language: "en" | "nb" = "en") => mountApp(language);

/** A database as an earlier run left it: the schema and one conversation. */
function earlierDatabase() {
  const db = rawDb(data.dbPath);
  db.exec(
    "CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);" +
      "INSERT INTO conversations VALUES ('c1', 'Kept', 'x', 'x');" +
      "CREATE TABLE filler (v TEXT);" +
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) INSERT INTO filler SELECT hex(randomblob(400)) FROM n;",
  );
  db.close();
}

const banner = () => document.querySelector<HTMLElement>("[data-vhx-banner='database']");
const splash = () => document.querySelector("[data-vhx-splash]");
const keepAsideButton = (language: "en" | "nb") =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === lookup(language, "storage.dbKeepAside"));

describe("a damaged database", () => {
  const damages: [string, () => void, RegExp][] = [
    [
      "its header overwritten",
      () => {
        const bytes = readFileSync(data.dbPath);
        bytes.fill(0x78, 0, 100);
        writeFileSync(data.dbPath, bytes);
      },
      /file is not a database/,
    ],
    [
      "cut to half",
      () => truncateSync(data.dbPath, Math.floor(readFileSync(data.dbPath).length / 2)),
      /database disk image is malformed/,
    ],
  ];

  it.each(damages)(
    "%s: the banner names it with the reason and the file, which stays byte for byte",
    async (_, damage, reason) => {
      earlierDatabase();
      damage();
      const before = readFileSync(data.dbPath);
      await mount();
      await until(() => banner()?.querySelector("[data-vhx-path]") != null, "the banner with the file");
      const shown = banner() as HTMLElement;
      expect(shown.getAttribute("role")).toBe("alert");
      expect(shown.textContent).toContain(lookup("en", "storage.dbDamagedTitle"));
      expect(shown.querySelector("[data-vhx-reason]")?.textContent).toMatch(reason);
      expect(shown.querySelector("[data-vhx-path]")?.textContent).toBe(data.dbPath);
      // the start went on to the sign-in screen, under the banner
      await until(() => splash() === null, "the splash gone");
      expect(document.querySelector("[data-vhx-screen]")).not.toBeNull();
      expect(readFileSync(data.dbPath).equals(before)).toBe(true);
      expect(readdirSync(data.dir).filter((f) => f.startsWith("vhx"))).toEqual(["vhx.db"]);
    },
  );

  it("in Norwegian too; its way out keeps the file aside and the page starts on a new database", async () => {
    earlierDatabase();
    damages[0][1]();
    const before = readFileSync(data.dbPath);
    const { React } = await mount("nb");
    await until(() => keepAsideButton("nb") !== undefined, "the way out");
    expect(banner()?.textContent).toContain(lookup("nb", "storage.dbDamagedTitle"));
    expect(banner()?.textContent).toContain(lookup("nb", "storage.dbBody"));

    // every window is told to load its page again, this one too
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => undefined);
    await React.act(async () => keepAsideButton("nb")?.click());
    await until(() => reload.mock.calls.length > 0, "the page loaded again");
    reload.mockRestore();
    expect(bridge.calls.filter((c) => c.cmd === "plugin:sql|set_aside")).toEqual([
      { cmd: "plugin:sql|set_aside", args: { db: "sqlite:vhx.db" } },
    ]);

    const aside = readdirSync(data.dir).filter((f) => /^vhx-damaged-\d{8}T\d{6}Z\.db$/.test(f));
    expect(aside).toHaveLength(1);
    expect(readFileSync(join(data.dir, aside[0])).equals(before)).toBe(true);

    // the page loaded again: a new database, no banner
    unmountApp();
    await mount("nb");
    await until(() => splash() === null, "the splash gone");
    expect(banner()).toBeNull();
    const db = rawDb(data.dbPath);
    expect(db.prepare("PRAGMA integrity_check").get()).toEqual({ integrity_check: "ok" });
    expect(db.prepare("SELECT value FROM settings WHERE key = 'DB_VERSION'").get()).toEqual({ value: "1.11.0" });
    db.close();
  });
});

describe("a database another program holds", () => {
  it("is said on the splash after a few seconds, and the start goes on when the lock goes", async () => {
    earlierDatabase();
    // another program writing: it holds the write lock of the database in WAL mode, so the
    // open's reads go on and its writes wait the busy time-out out, then answer "locked"
    const holder = rawDb(data.dbPath);
    holder.exec("PRAGMA journal_mode = WAL; BEGIN IMMEDIATE; INSERT INTO filler VALUES ('held')");
    const started = performance.now();
    await mount();
    const busy = () => document.querySelector("[data-vhx-splash-busy]");
    await until(() => busy() !== null, "the splash says the database is busy", 30_000);
    const { BUSY_NOTICE_MS } = await import("@/shell/App");
    expect(performance.now() - started).toBeGreaterThanOrEqual(BUSY_NOTICE_MS - 50);
    expect(busy()?.textContent).toBe(lookup("en", "storage.dbBusy"));
    expect(splash()).not.toBeNull();
    holder.exec("COMMIT");
    holder.close();
    await until(() => splash() === null, "the start goes on", 60_000);
    expect(banner()).toBeNull();
  }, 90_000);
});
