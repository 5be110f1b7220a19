// The ORVEK savings screen on the rig's real SQLite with two users: the figures as shown, the
// keyword table, the empty state, and the PDF export through the dialog with its audit row.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { pdfText } from "@/test/poppler";
import { until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;
let dir = "";

async function open(dialogAnswers: unknown[] = [], userId: string | null = "user-1", language: "en" | "nb" = "en") {
  c = openClient({ dialogAnswers });
  c.signIn();
  w = await economyWindow(userId);
  w.useSettingsStore.setState({ language, currency: "usd", userName: "Kari Nordmann", userEmail: "kari@x.example" });
  await w.db.execute(
    "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c1', 't', '2026-01-01', '2026-01-01', 'user-1')",
  );
  return (await import("./OrvekReportView")).OrvekReportView;
}

let seq = 0;
async function answer(user: string, ratio: number, saved: number, recall: number, keywords: string | null, charge = 0) {
  const n = seq++;
  await w.db.execute(
    `INSERT INTO messages (id, conv_id, role, content, ts, user_id, compression_ratio, tokens_saved, tokens_saved_customer,
       tokens_saved_tolmar, recall_count, recall_keywords, listprice_usd, customer_charge)
     VALUES ($1, 'c1', 'assistant', '', $2, $3, $4, $5, $6, $7, $8, $9, 0.5, $10)`,
    [
      "m" + n,
      `2026-02-01T10:00:${String(n).padStart(2, "0")}.000Z`,
      user,
      ratio,
      saved,
      saved * 0.6,
      saved * 0.4,
      recall,
      keywords,
      charge,
    ],
  );
}

const cards = (testId: string) =>
  within(screen.getByTestId(testId))
    .getAllByText((_, e) => e?.className.includes("font-mono") ?? false)
    .map((e) => e.textContent);

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  seq = 0;
  dir = mkdtempSync(join(tmpdir(), "vhx-orvek-"));
});

afterEach(async () => {
  cleanup();
  await c.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("ORVEK savings screen", () => {
  it("shows this user's figures and writes the PDF with one audit row", async () => {
    const target = join(dir, "orvek.pdf");
    const View = await open([target]);
    await answer("user-1", 100, 1000, 2, '["budsjett","rente"]', 0.1); // a best ratio of 1
    await answer("user-1", 0.5, 2340, 0, null, 0.2);
    await answer("user-2", 0.9, 99999, 9, "fremmed", 5);
    renderAt(<View />, "/reports/orvek");
    await screen.findByTestId("orvek-compression");

    expect(cards("orvek-compression")).toEqual(["75%", "99%", "3,340", "2,004", "1,336"]);
    expect(cards("orvek-recall")).toEqual(["2", "2.00"]);
    expect(screen.getAllByRole("row").map((r) => r.textContent)).toEqual(["Top keywords#", "budsjett1", "rente1"]);
    expect(cards("orvek-roi")).toEqual(["$1.0000", "$0.300000", "$0.700000"]);

    await userEvent.click(screen.getByRole("button", { name: "Generate PDF" }));
    await until(() => existsSync(target), "the PDF");
    await screen.findByText(target);
    const save = c.bridge.calls.find((k) => k.cmd === "plugin:dialog|save");
    expect(save?.args.options).toEqual({
      defaultPath: "orvek-besparelser-" + new Date().toISOString().slice(0, 10) + ".pdf",
      filters: [{ name: "PDF", extensions: ["pdf"] }],
    });
    const text = pdfText(target);
    expect(text).toContain("ORVEK Savings");
    expect(text).toContain("Kari Nordmann");
    expect(text).toMatch(/Best compression\s+100%/);
    await waitFor(async () =>
      expect(await w.db.select("SELECT user_id, category, action, details FROM audit_log")).toEqual([
        { user_id: "user-1", category: "export", action: "export.pdf.orvek", details: null },
      ]),
    );
  });

  it.each([
    ["answers from before the gateway reported savings", "user-1", true],
    ["no signed-in user", null, false],
  ])("shows the empty text with the export off for %s", async (_what, userId, stored) => {
    const View = await open([], userId);
    if (stored) await answer("user-1", 0.4, 0, 3, "alpha");
    await answer("user-2", 0.4, 500, 3, "alpha");
    renderAt(<View />, "/reports/orvek");
    await screen.findByText("No ORVEK data yet — ORVEK only activates with the Tolmar proxy enabled");
    expect((screen.getByRole("button", { name: "Generate PDF" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId("orvek-compression")).toBeNull();
  });

  it("shows a failing query's message with the empty text", async () => {
    const View = await open();
    await w.db.execute("ALTER TABLE messages RENAME TO messages_elsewhere");
    renderAt(<View />, "/reports/orvek");
    expect((await screen.findByRole("alert")).textContent).toMatch(/no such table: messages/);
    expect(screen.getByText("No ORVEK data yet — ORVEK only activates with the Tolmar proxy enabled")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Generate PDF" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("groups the figures the Norwegian way", async () => {
    const View = await open([], "user-1", "nb");
    await answer("user-1", 0.3, 123456, 3, null);
    renderAt(<View />, "/reports/orvek");
    await screen.findByTestId("orvek-compression");
    expect(cards("orvek-compression")[2]).toBe("123\u00a0456");
    expect(cards("orvek-recall")).toEqual(["3", "3,00"]);
    expect(screen.getByRole("button", { name: "Lag PDF" })).toBeTruthy();
  });
});
