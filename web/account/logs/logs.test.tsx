// The three logs on a database with two users: the rows shown, the exported files byte for
// byte (read back by a strict CSV parser), the audit row of each export, and the failures.
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { parse } from "csv-parse/sync";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openClient, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
const out = { dir: "" };
const outFile = (name: string) => join(out.dir, name);
let w: Awaited<ReturnType<typeof economyWindow>>;

type Msg = {
  id: string;
  conv: string;
  user?: string;
  role?: string;
  ts: string;
  model?: string | null;
  original?: number | null;
  compressed?: number | null;
  recall?: number;
  keywords?: string | null;
  charge?: number | null;
  content?: string;
};

async function message(m: Msg) {
  await w.db.execute(
    `INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens,
       recall_count, recall_keywords, customer_charge)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)`,
    [
      m.id,
      m.conv,
      m.role ?? "assistant",
      m.content ?? "",
      m.ts,
      m.user ?? "user-1",
      m.model ?? null,
      m.original ?? null,
      m.compressed ?? null,
      m.recall ?? 0,
      m.keywords ?? null,
      m.charge ?? null,
    ],
  );
}

async function conversation(id: string, title: string, user = "user-1") {
  await w.db.execute(
    "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ($1, $2, '2026-01-01', '2026-01-01', $3)",
    [id, title, user],
  );
}

// Two users' answers: only user-1's assistant rows count.
async function fixture() {
  await conversation("c1", "Planning");
  await conversation("c2", "-Budget 2026");
  await conversation("c9", "Not mine", "user-2");
  await conversation("c-gone", "Deleted later");
  await message({
    id: "m1",
    conv: "c1",
    ts: "2026-01-02T10:00:00.000Z",
    model: "gpt-4o",
    original: 1200,
    compressed: 400,
    recall: 2,
    charge: 0.0123,
    keywords: '["alpha","beta"]',
    content: "**Hello** _world_ # heading",
  });
  await message({
    id: "m2",
    conv: "c1",
    ts: "2026-01-03T10:00:00.000Z",
    model: null,
    original: 100,
    compressed: 300,
    charge: 0,
  });
  await message({
    id: "m3",
    conv: "c-gone",
    ts: "2026-01-04T10:00:00.000Z",
    model: 'say "hi"',
    original: 50,
    compressed: 20,
    recall: 1,
    charge: 1.5,
    keywords: "alpha, beta",
    content: "*** --- ###",
  });
  await message({
    id: "m4",
    conv: "c2",
    ts: "2026-01-05T10:00:00.000Z",
    model: "=cmd|' /C calc'!A0",
    original: null,
    compressed: null,
    recall: 3,
    charge: null,
    keywords: '["@risk", ""]',
    content: "x".repeat(81),
  });
  await message({ id: "u1", conv: "c1", role: "user", ts: "2026-01-02T09:59:00.000Z", recall: 5, content: "question" });
  await message({
    id: "o1",
    conv: "c9",
    user: "user-2",
    ts: "2026-01-06T10:00:00.000Z",
    model: "other",
    recall: 4,
    charge: 9,
  });
  // a conversation deleted under its messages (as older versions left them)
  await w.db.execute("PRAGMA foreign_keys = OFF");
  await w.db.execute("DELETE FROM conversations WHERE id = 'c-gone'");
  await w.db.execute("PRAGMA foreign_keys = ON");
}

async function auditRows(action?: string) {
  return w.db.select<{ user_id: string; category: string; action: string; details: string }>(
    "SELECT user_id, category, action, details FROM audit_log" + (action ? " WHERE action = $1" : ""),
    action ? [action] : [],
  );
}

// A strict reading: every row has the header's field count, quotes must be well formed.
function strictRows(text: string): string[][] {
  const rows = parse(text, { relax_column_count: false, relax_quotes: false, bom: false }) as string[][];
  for (const r of rows) expect(r.length).toBe(rows[0].length);
  return rows;
}

/**
 * happy-dom lays nothing out: a log page 600 px high with rows 37 px high, so a long table's
 * window holds what a screen would show.
 */
function pageLayout() {
  vi.stubGlobal("ResizeObserver", undefined);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-vhx-screen") ? 600 : 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-index") ? 37 : 0;
  });
}

async function open(dialogAnswers: unknown[] = [], userId: string | null = "user-1") {
  c = openClient({ dialogAnswers });
  c.signIn();
  w = await economyWindow(userId);
  w.useSettingsStore.setState({ language: "en", currency: "usd" });
}

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  out.dir = mkdtempSync(join(tmpdir(), "vhx-export-"));
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await c.close();
  rmSync(out.dir, { recursive: true, force: true });
});

const REQUEST_CSV = [
  "timestamp,model,tokens_in,tokens_out,recall,cost_usd",
  `2026-01-05T10:00:00.000Z,"'=cmd|' /C calc'!A0",0,0,3,0.000000`,
  `2026-01-04T10:00:00.000Z,"say ""hi""",20,30,1,1.500000`,
  `2026-01-03T10:00:00.000Z,"—",300,0,0,0.000000`,
  `2026-01-02T10:00:00.000Z,"gpt-4o",400,800,2,0.012300`,
].join("\n");

describe("request log", () => {
  it("shows user-1's answers newest first and exports them byte for byte, then one audit row", async () => {
    await open([outFile("requests.csv")]);
    await fixture();
    renderAt(<w.account.RequestLogView />, "/logs/requests");
    await screen.findByText("gpt-4o");
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows).toHaveLength(4);
    expect(rows[2].textContent).toContain("—");
    expect(rows[2].textContent).toContain("300 / 0");
    expect(rows[3].textContent).toContain("400 / 800");
    expect(rows[3].textContent).toContain("$0.012300");

    await userEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await until(() => existsSync(outFile("requests.csv")), "the file");
    const save = c.bridge.calls.find((k) => k.cmd === "plugin:dialog|save");
    const today = new Date().toISOString().slice(0, 10);
    expect(save?.args.options).toEqual({
      defaultPath: "forespørsels-logg-" + today + ".csv",
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    const bytes = readFileSync(outFile("requests.csv"));
    expect(bytes.toString("utf8")).toBe(REQUEST_CSV);
    expect(bytes[0]).not.toBe(0xef); // no byte-order mark
    const parsed = strictRows(bytes.toString("utf8"));
    expect(parsed.map((r) => r[1])).toEqual(["model", "'=cmd|' /C calc'!A0", 'say "hi"', "—", "gpt-4o"]);
    await waitFor(async () =>
      expect(await auditRows("export.csv.requests")).toEqual([
        { user_id: "user-1", category: "export", action: "export.csv.requests", details: "rows=4" },
      ]),
    );
  });

  it("shows and exports only the 500 newest of 501 answers", async () => {
    pageLayout();
    await open([outFile("many.csv")]);
    await conversation("c", "Many");
    await w.db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501)
       INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens, customer_charge)
       SELECT 'm' || i, 'c', 'assistant', '', printf('2026-02-01T00:%02d:%02d.000Z', i / 60, i % 60), 'user-1', 'm', 10, 5, 0.001 FROM n`,
    );
    renderAt(<w.account.RequestLogView />);
    // the table holds its 500 rows as a window of them, newest first
    await waitFor(() => expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("501"));
    expect(screen.getAllByRole("row")[1].getAttribute("aria-rowindex")).toBe("2");
    await userEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await until(() => existsSync(outFile("many.csv")), "the file");
    const rows = strictRows(readFileSync(outFile("many.csv"), "utf8"));
    expect(rows).toHaveLength(501);
    expect(rows[500][0]).toBe("2026-02-01T00:00:02.000Z"); // the oldest one is left out
    await waitFor(async () => expect((await auditRows())[0]?.details).toBe("rows=500"));
  });

  const failures: { name: string; answers: () => unknown[]; shown: RegExp | null }[] = [
    { name: "a cancelled save", answers: () => [], shown: null },
    {
      name: "a refused write",
      answers: () => [join(out.dir, "no-such-folder", "x.csv")],
      shown: /^Failed to write .*no-such-folder/,
    },
  ];
  for (const f of failures)
    it(f.name + " leaves no file and no audit row", async () => {
      await open(f.answers());
      await fixture();
      renderAt(<w.account.RequestLogView />);
      await screen.findByText("gpt-4o");
      await userEvent.click(screen.getByRole("button", { name: "Export CSV" }));
      await until(() => c.bridge.calls.some((k) => k.cmd === "plugin:dialog|save"), "the save dialog");
      if (f.shown) expect((await screen.findByRole("alert")).textContent).toMatch(f.shown);
      else {
        await new Promise((r) => setTimeout(r, 50));
        expect(screen.queryByRole("alert")).toBeNull();
      }
      expect(readdirSync(out.dir)).toEqual([]);
      expect(await auditRows()).toEqual([]);
      expect(screen.getAllByRole("row")).toHaveLength(5); // the rows stay
    });

  it("without a signed-in user shows its empty text and a disabled export", async () => {
    await open([], null);
    await fixture();
    renderAt(<w.account.RequestLogView />);
    await screen.findByText("No requests yet");
    expect(screen.getByRole("button", { name: "Export CSV" })).toHaveProperty("disabled", true);
  });
});

describe("audit log", () => {
  it("lists the user's events newest first, unknown categories raw, and exports them", async () => {
    await open([outFile("audit.csv")]);
    const events = [
      ["a1", "user-1", "auth", "auth.login.success", null, "2026-01-01T08:00:00.000Z"],
      ["a2", "user-1", "export", "export.pdf.klima", "period=2025", "2026-01-02T08:00:00.000Z"],
      ["a3", "user-1", "weird", "odd.thing", '=1+1 "x"', "2026-01-03T08:00:00.000Z"],
      ["a4", "user-2", "auth", "auth.logout", null, "2026-01-04T08:00:00.000Z"],
    ];
    for (const e of events)
      await w.db.execute(
        "INSERT INTO audit_log (id, user_id, category, action, details, ts) VALUES ($1, $2, $3, $4, $5, $6)",
        e,
      );
    renderAt(<w.account.AuditLogView />);
    const raw = await screen.findByText("weird");
    expect(raw.className).not.toMatch(/text-varn/);
    expect(screen.getByText("Authentication").className).toContain("text-varn-accent");
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringContaining("odd.thing"),
      expect.stringContaining("export.pdf.klima"),
      expect.stringContaining("auth.login.success—"),
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await until(() => existsSync(outFile("audit.csv")), "the file");
    const text = readFileSync(outFile("audit.csv"), "utf8");
    expect(text).toBe(
      [
        "timestamp,category,action,details",
        `2026-01-03T08:00:00.000Z,weird,odd.thing,"'=1+1 ""x"""`,
        `2026-01-02T08:00:00.000Z,export,export.pdf.klima,"period=2025"`,
        `2026-01-01T08:00:00.000Z,auth,auth.login.success,""`,
      ].join("\n"),
    );
    strictRows(text);
    await waitFor(async () => expect((await auditRows("export.csv.audit"))[0]?.details).toBe("rows=3"));
  });
});

describe("recall log", () => {
  it("joins the conversations, cleans snippets, reads both keyword forms and exports them", async () => {
    await open([outFile("recall.csv")]);
    await fixture();
    renderAt(<w.account.RecallLogView />);
    await screen.findByText("Planning");
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows).toHaveLength(3); // recall 0 and other users' answers never appear
    expect(rows[0].textContent).toContain("-Budget 2026");
    expect(rows[0].textContent).toContain("x".repeat(80) + "…");
    expect(rows[1].textContent).toMatch(/——1alphabeta$/); // no conversation, an empty snippet
    expect(rows[2].textContent).toContain("Hello world heading");
    await userEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await until(() => existsSync(outFile("recall.csv")), "the file");
    const text = readFileSync(outFile("recall.csv"), "utf8");
    expect(text).toBe(
      [
        "timestamp,conversation,recall_count,keywords",
        `2026-01-05T10:00:00.000Z,"'-Budget 2026",3,"'@risk"`,
        `2026-01-04T10:00:00.000Z,"—",1,"alpha; beta"`,
        `2026-01-02T10:00:00.000Z,"Planning",2,"alpha; beta"`,
      ].join("\n"),
    );
    strictRows(text);
    await waitFor(async () => expect((await auditRows("export.csv.recall"))[0]?.details).toBe("rows=3"));
  });
});

describe("long logs", () => {
  const views = [
    {
      name: "request log",
      view: () => <w.account.RequestLogView />,
      rows: 500,
      firstCell: (i: number) =>
        `2026-03-01T00:${String(Math.floor(i / 60)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}.000Z`,
      async seed(n: number) {
        await conversation("c", "Many");
        await w.db.execute(
          `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})
           INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, recall_count)
           SELECT 'm' || i, 'c', 'assistant', 'answer ' || i, printf('2026-03-01T00:%02d:%02d.000Z', i / 60, i % 60),
             'user-1', 'model-' || i, 1 FROM n`,
        );
      },
      far: "model-0",
    },
    {
      name: "recall log",
      view: () => <w.account.RecallLogView />,
      rows: 1000,
      firstCell: (i: number) =>
        `2026-03-01T${String(Math.floor(i / 3600)).padStart(2, "0")}:${String(Math.floor(i / 60) % 60).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}.000Z`,
      async seed(n: number) {
        await conversation("c", "Many");
        await w.db.execute(
          `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})
           INSERT INTO messages (id, conv_id, role, content, ts, user_id, recall_count, recall_keywords)
           SELECT 'm' || i, 'c', 'assistant', 'recalled answer ' || i,
             printf('2026-03-01T%02d:%02d:%02d.000Z', i / 3600, (i / 60) % 60, i % 60), 'user-1', 2, '["kw' || i || '"]' FROM n`,
        );
      },
      far: "kw0",
    },
    {
      name: "audit log",
      view: () => <w.account.AuditLogView />,
      rows: 2000,
      firstCell: (i: number) =>
        `2026-03-01T${String(Math.floor(i / 3600)).padStart(2, "0")}:${String(Math.floor(i / 60) % 60).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}.000Z`,
      async seed(n: number) {
        await w.db.execute(
          `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})
           INSERT INTO audit_log (id, user_id, category, action, details, ts)
           SELECT 'a' || i, 'user-1', 'auth', 'auth.login.success', 'event ' || i,
             printf('2026-03-01T%02d:%02d:%02d.000Z', i / 3600, (i / 60) % 60, i % 60) FROM n`,
        );
      },
      far: "event 0",
    },
  ];
  it.each(views)(
    "the $name draws a window of its $rows rows that follows the scroll, and exports every row",
    async (k) => {
      pageLayout();
      await open([outFile("long.csv")]);
      await k.seed(k.rows);
      renderAt(k.view());
      const table = await screen.findByRole("table");
      expect(table.getAttribute("aria-rowcount")).toBe(String(k.rows + 1));
      const drawn = () => screen.getAllByRole("row").filter((r) => r.hasAttribute("data-index"));
      // the newest rows, a screen's worth and a few more
      expect(drawn().length).toBeGreaterThan(10);
      expect(drawn().length).toBeLessThan(60);
      expect(drawn()[0].getAttribute("aria-rowindex")).toBe("2");
      expect(screen.queryByText(k.far)).toBeNull();
      // scrolled to the end, the oldest row is drawn and the newest are not
      const page = table.closest("[data-vhx-screen]") as HTMLElement;
      act(() => {
        page.scrollTop = k.rows * 37;
        page.dispatchEvent(new Event("scroll"));
      });
      await waitFor(() => expect(screen.getByText(k.far)).toBeTruthy());
      expect(drawn().length).toBeLessThan(60);
      expect(drawn().some((r) => r.getAttribute("aria-rowindex") === "2")).toBe(false);
      // the space of the rows not drawn is kept, so the page keeps its whole height
      const spacers = [...table.querySelectorAll("tbody > tr[aria-hidden]")] as HTMLElement[];
      const kept = spacers.reduce((a, r) => a + parseFloat(r.style.height), 0);
      expect(kept + drawn().length * 37).toBeCloseTo(k.rows * 37, 0);
      await userEvent.click(screen.getByRole("button", { name: /Export/ }));
      await until(() => existsSync(outFile("long.csv")), "the file");
      const rows = strictRows(readFileSync(outFile("long.csv"), "utf8"));
      expect(rows).toHaveLength(k.rows + 1);
      // newest first, down to the oldest, which was never drawn until scrolled to
      expect(rows[1][0]).toBe(k.firstCell(k.rows - 1));
      expect(rows[k.rows][0]).toBe(k.firstCell(0));
    },
  );
});
