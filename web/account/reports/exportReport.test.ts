// The report export on the test bridge's real files and real SQLite: the dialog's name and
// filter, the bytes as they cross, a cancel, refused writes with the native text, audit rows.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, type Client } from "@/test/client";
import { economyWindow } from "@/test/economy";

let c: Client;
let dir = "";
let w: Awaited<ReturnType<typeof economyWindow>>;

async function open(dialogAnswers: unknown[], userId: string | null = "user-1") {
  c = openClient({ dialogAnswers });
  w = await economyWindow(userId);
  return import("./exportReport");
}

const auditRows = () =>
  w.db.select<{ user_id: string; category: string; action: string; details: string | null }>(
    "SELECT user_id, category, action, details FROM audit_log ORDER BY ts",
  );

/** Polls until the audit table holds `n` rows (the export does not wait for its audit write). */
async function auditRowsWhen(n: number) {
  for (let i = 0; i < 200; i++) {
    const rows = await auditRows();
    if (rows.length === n) return rows;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never ${n} audit rows`);
}

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "vhx-report-"));
});
afterEach(async () => {
  await c.close();
  rmSync(dir, { recursive: true, force: true });
});

const PDF_BYTES = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x80, 0x0a]);

describe("report export", () => {
  it.each([
    ["pdf", "klimarapport", PDF_BYTES, { name: "PDF", extensions: ["pdf"] }, "write_binary_file"],
    ["xbrl", "compliance-esrs-e1", "<xbrli:xbrl/>\n", { name: "XBRL", extensions: ["xbrl", "xml"] }, "write_text_file"],
    ["csv", "compliance-esrs-e1", "a,b\nÆ,1\n", { name: "CSV", extensions: ["csv"] }, "write_text_file"],
  ] as const)(
    "a %s file: the proposed name, its filter, the write command and one audit row",
    async (kind, word, contents, filter, cmd) => {
      const target = join(dir, "out." + kind);
      const ex = await open([target]);
      const outcome = await ex.runReportExport({
        fileWord: word,
        kind,
        build: () => contents,
        action: "export.test." + kind,
        details: "period=year",
      });
      expect(outcome).toEqual({ status: "saved", path: target });
      const save = c.bridge.calls.find((k) => k.cmd === "plugin:dialog|save");
      expect(save?.args.options).toEqual({
        defaultPath: `${word}-${new Date().toISOString().slice(0, 10)}.${kind}`,
        filters: [filter],
      });
      const write = c.bridge.calls.find((k) => k.cmd === cmd);
      if (typeof contents === "string") {
        expect(readFileSync(target, "utf8")).toBe(contents);
      } else {
        // a plain list of numbers, not a typed array's numbered keys
        expect(write?.args.contents).toEqual([...contents]);
        expect([...readFileSync(target)]).toEqual([...contents]);
      }
      expect(await auditRowsWhen(1)).toEqual([
        { user_id: "user-1", category: "export", action: "export.test." + kind, details: "period=year" },
      ]);
    },
  );

  it("proposes the UTC date, which east of UTC just after midnight is still the day before", async () => {
    const ex = await open([]);
    expect(ex.reportFileName("totalrapport", "pdf", new Date("2026-03-01T00:30:00+01:00"))).toBe(
      "totalrapport-2026-02-28.pdf",
    );
  });

  it("writes nothing and records nothing when the dialog is cancelled", async () => {
    const ex = await open([null]);
    const outcome = await ex.runReportExport({
      fileWord: "orvek-besparelser",
      kind: "pdf",
      build: () => PDF_BYTES,
      action: "export.pdf.orvek",
      details: null,
    });
    expect(outcome).toEqual({ status: "cancelled" });
    expect(c.bridge.calls.some((k) => k.cmd.startsWith("write_"))).toBe(false);
    expect(readdirSync(dir)).toEqual([]);
    // give a stray audit write the time to land
    await new Promise((r) => setTimeout(r, 50));
    expect(await auditRows()).toEqual([]);
  });

  it.each([
    ["a missing folder", (d: string) => join(d, "gone", "r.pdf"), /^Failed to write .*gone\/r\.pdf: ENOENT$/],
    ["a folder in place of the file", (d: string) => d, /^Failed to write .*: EISDIR$/],
  ])("answers the native text of a refused write to %s, with no audit row", async (_, path, text) => {
    const ex = await open([path(dir)]);
    const outcome = await ex.runReportExport({
      fileWord: "modellfordeling",
      kind: "pdf",
      build: () => PDF_BYTES,
      action: "export.pdf.models",
      details: "rows=2",
    });
    expect(outcome.status).toBe("failed");
    expect(outcome.status === "failed" && outcome.message).toMatch(text);
    await new Promise((r) => setTimeout(r, 50));
    expect(await auditRows()).toEqual([]);
  });

  it("answers a failure of the build without asking for a path", async () => {
    const ex = await open([join(dir, "x.pdf")]);
    const outcome = await ex.runReportExport({
      fileWord: "klimarapport",
      kind: "pdf",
      build: () => {
        throw new Error("no room on the page");
      },
      action: "export.pdf.klima",
      details: "period=month",
    });
    expect(outcome).toEqual({ status: "failed", message: "no room on the page" });
    expect(c.bridge.calls.some((k) => k.cmd === "plugin:dialog|save")).toBe(false);
  });

  it("records two exports as two rows, and none without a signed-in user", async () => {
    const a = join(dir, "a.pdf");
    const b = join(dir, "b.pdf");
    const ex = await open([a, b]);
    for (const [details, path] of [
      ["rows=1", a],
      ["rows=2", b],
    ])
      expect(
        await ex.runReportExport({
          fileWord: "modellfordeling",
          kind: "pdf",
          build: () => PDF_BYTES,
          action: "export.pdf.models",
          details,
        }),
      ).toEqual({ status: "saved", path });
    expect((await auditRowsWhen(2)).map((r) => r.details).sort()).toEqual(["rows=1", "rows=2"]);
    await c.close();

    const nobody = join(dir, "n.pdf");
    const ex2 = await open([nobody], null);
    const outcome = await ex2.runReportExport({
      fileWord: "klimarapport",
      kind: "pdf",
      build: () => PDF_BYTES,
      action: "export.pdf.klima",
      details: "period=month",
    });
    expect(outcome).toEqual({ status: "saved", path: nobody });
    expect(existsSync(nobody)).toBe(true);
    await new Promise((r) => setTimeout(r, 50));
    expect(await auditRows()).toEqual([]);
  });
});
