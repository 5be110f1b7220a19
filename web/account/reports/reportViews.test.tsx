// The report screens on the test bridge: scripted web answers for the snapshot, the real SQLite
// with two users for the model distribution, PDFs written to disk and read with pdftotext, the
// banners and the audit rows of the exports.
import { act, cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { totalsDates } from "@/lib/analyticsService";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { pdfText } from "@/test/poppler";
import { json } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;
let dir = "";
const HISTORY = WEB_BASE + "/api/usage/history";

async function open(opts: { dialogAnswers?: unknown[]; userId?: string | null } = {}) {
  c = openClient({ dialogAnswers: opts.dialogAnswers ?? [] });
  c.signIn();
  w = await economyWindow(opts.userId === undefined ? "user-1" : opts.userId);
  w.useSettingsStore.setState({ language: "en", currency: "usd", userName: "Kari Nordmann", userEmail: "k@x.no" });
  return {
    ...(await import("./ReportsView")),
    ...(await import("./KlimaReportView")),
    ...(await import("./TotalReportView")),
    ...(await import("./ModelsReportView")),
  };
}

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  dir = mkdtempSync(join(tmpdir(), "vhx-reports-"));
});
afterEach(async () => {
  cleanup();
  await c.close();
  rmSync(dir, { recursive: true, force: true });
});

const auditRows = () =>
  w.db.select<{ action: string; details: string | null }>("SELECT action, details FROM audit_log ORDER BY ts");

async function auditRowsWhen(n: number) {
  for (let i = 0; i < 200; i++) {
    const rows = await auditRows();
    if (rows.length === n) return rows;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never ${n} audit rows`);
}

// a window with neither entries nor periods counts as empty, whatever its summary says
const ONE_PERIOD = [{ date: "2026-12-01" }];

/** The usage history: this month, the last 365 days (by month) and the last 30 days' periods. */
function scriptHistory(month: Record<string, number>, year: Record<string, number>, days: unknown[]) {
  const { monthAgo } = totalsDates();
  c.web.on("GET", HISTORY, (_req, url) => {
    const p = url.searchParams;
    if (p.get("period") === "month") return json(200, { entries: [], periods: ONE_PERIOD, summary: year });
    if (p.get("from") === monthAgo) return json(200, { entries: [], periods: days, summary: {} });
    return json(200, { entries: [], periods: ONE_PERIOD, summary: month });
  });
}

describe("reports hub", () => {
  it.each([
    ["Climate Report (CSRD / ESRS E1)", "/reports/klima"],
    ["Usage Report", "/reports/total"],
    ["Model Distribution", "/reports/models"],
    ["ORVEK Savings", "/reports/orvek"],
    ["Compliance Export (XBRL)", "/reports/compliance"],
  ])("leads from %s to %s", async (title, to) => {
    const r = await open();
    renderAt(<r.ReportsView />, "/reports");
    const cards = screen.getAllByRole("button");
    expect(cards.map((b) => b.querySelector("span span")?.textContent)).toEqual([
      "Climate Report (CSRD / ESRS E1)",
      "Usage Report",
      "Model Distribution",
      "ORVEK Savings",
      "Compliance Export (XBRL)",
    ]);
    await userEvent.click(screen.getByText(title));
    expect(screen.getByTestId("where").textContent).toBe(to);
  });
});

describe("climate report screen", () => {
  const MONTH = { total_tokens_used: 1234567, total_requests: 42 };
  const YEAR = { total_tokens_used: 98765432, total_requests: 4321, total_energy_kwh: 1234.5, total_co2_kg: 0.00002 };

  it("shows the period's figures in Norwegian grouping, exports the PDF and records the period", async () => {
    const target = join(dir, "klima.pdf");
    const r = await open({ dialogAnswers: [target, null] });
    scriptHistory(MONTH, YEAR, []);
    renderAt(<r.KlimaReportView />, "/reports/klima");
    const tokens = await screen.findByText("1 234 567");
    expect(tokens.textContent).toBe("1\u00a0234\u00a0567");
    expect(tokens.nextSibling?.textContent).toBe("Tokens used");
    expect(screen.getByText("Energy saved").closest("tr")?.textContent).toBe("Energy saved1235 kWh");
    expect(screen.getByText("CO₂ avoided").closest("tr")?.textContent).toBe("CO₂ avoided20.0 mg");

    await userEvent.selectOptions(screen.getByRole("combobox"), "year");
    expect(screen.getByText("98 765 432")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Generate PDF" }));
    const saved = await screen.findByRole("status");
    expect(saved.textContent).toBe("Saved to: " + target);
    const text = pdfText(target).replace(/\u00a0/g, " ");
    expect(text).toContain("Period: Last 12 months");
    expect(text).toMatch(/Tokens used\s+98 765 432/);
    expect(text).toContain("Kari Nordmann");
    expect(await auditRowsWhen(1)).toEqual([{ action: "export.pdf.klima", details: "period=year" }]);

    // a cancelled second export clears the banner and records nothing
    await userEvent.click(screen.getByRole("button", { name: "Generate PDF" }));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
    await new Promise((res) => setTimeout(res, 50));
    expect(await auditRows()).toHaveLength(1);
  });

  it("shows a refused write's native text and keeps the figures through a manual refresh", async () => {
    const r = await open({ dialogAnswers: [join(dir, "missing", "k.pdf")] });
    let tokens = 1000;
    const { monthAgo } = totalsDates();
    c.web.on("GET", HISTORY, (_req, url) =>
      url.searchParams.get("from") === monthAgo
        ? json(200, { entries: [], periods: [] })
        : json(200, { entries: [], periods: ONE_PERIOD, summary: { total_tokens_used: tokens, total_requests: 1 } }),
    );
    renderAt(<r.KlimaReportView />, "/reports/klima");
    await screen.findByText("1 000");
    await userEvent.click(screen.getByRole("button", { name: "Generate PDF" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/^Failed to write .*missing\/k\.pdf: ENOENT$/);
    expect(existsSync(join(dir, "missing"))).toBe(false);

    tokens = 2000;
    act(() => window.dispatchEvent(new Event("vhx:manual-refresh")));
    // the old figures stay on screen while the new ones load
    expect(screen.getByText("1 000")).toBeTruthy();
    await screen.findByText("2 000");
  });
});

describe("usage report screen", () => {
  it("shows six figures and the per-day spend, and exports the day list", async () => {
    const target = join(dir, "total.pdf");
    const r = await open({ dialogAnswers: [target] });
    scriptHistory(
      {
        total_requests: 4,
        total_tokens_used: 12000,
        total_spent_usd: 2,
        total_customer_savings_usd: 0.5,
        total_savings_pct: 20,
      },
      { total_requests: 9 },
      [
        { date: "2026-12-14", customer_charge_usd: 1.5, request_count: 3, tokens_used: 9000 },
        { date: "2026-12-15", customer_charge_usd: 0.5, request_count: 1, tokens_used: 3000 },
      ],
    );
    renderAt(<r.TotalReportView />, "/reports/total");
    const requests = await screen.findByText("Total requests");
    const grid = requests.closest("div.grid") as HTMLElement;
    expect([...grid.children].map((card) => card.textContent)).toEqual([
      "4Total requests",
      "12,000Total tokens",
      "20.0 %Savings rate",
      "$2.0000Total spent",
      "$0.500000Total savings",
      "$0.500000Average cost per request",
    ]);
    const rows = within(screen.getByRole("table")).getAllByRole("row").slice(1);
    expect(rows.map((row) => row.textContent)).toEqual(["2026-12-14$1.5000", "2026-12-15$0.500000"]);

    await userEvent.click(screen.getByRole("button", { name: "Generate PDF" }));
    await screen.findByRole("status");
    const text = pdfText(target);
    expect(text).toMatch(/2026-12-14\s+3\s+9,000\s+\$1\.5000/);
    expect(text).toMatch(/Average tokens per request\s+3000\n/);
    expect(await auditRowsWhen(1)).toEqual([{ action: "export.pdf.total", details: "period=month" }]);
  });

  it("says there is no usage when the web API gives no days", async () => {
    const r = await open();
    scriptHistory({ total_requests: 0 }, {}, []);
    renderAt(<r.TotalReportView />, "/reports/total");
    expect(await screen.findByText("No usage in this period")).toBeTruthy();
    expect(screen.getByText("Average cost per request").previousSibling?.textContent).toBe("$0.000000");
  });
});

describe("model distribution screen", () => {
  async function message(id: string, user: string, role: string, model: string | null, tokens = 100, charge = 0.5) {
    await w.db.execute(
      `INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, compressed_tokens, customer_charge, customer_savings)
       VALUES ($1, 'c1', $2, '', '2026-12-01T10:00:00Z', $3, $4, $5, $6, 0.25)`,
      [id, role, user, model, tokens, charge],
    );
  }
  async function fixture() {
    await w.db.execute(
      "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c1', 'T', '2026-12-01', '2026-12-01', 'user-1')",
    );
    for (const [id, provider] of [
      ["gpt-4", "OpenAI four"],
      ["gpt-4o", "OpenAI"],
    ])
      await w.db.execute(
        `INSERT INTO models (id, name, provider, provider_key, input_price_per_1k, output_price_per_1k, updated_at)
         VALUES ($1, $1, $2, 'openai', 0, 0, '2026-12-01')`,
        [id, provider],
      );
    await message("a1", "user-1", "assistant", "gpt-4o-2024-08-06", 1200, 1);
    await message("a2", "user-1", "assistant", "gpt-4o-2024-08-06", 800, 1);
    await message("a3", "user-1", "assistant", "gpt-4o-2024-08-06");
    await message("a4", "user-1", "assistant", "llama-3", 50, 0);
    await message("a5", "user-1", "assistant", null);
    await message("a6", "user-1", "assistant", "");
    await message("u1", "user-1", "user", "gpt-4o");
    await message("o1", "user-2", "assistant", "gpt-4o");
    await message("o2", "user-2", "assistant", "llama-3");
  }

  it("counts only this user's answers with a model, with providers and shares, and exports them", async () => {
    const target = join(dir, "models.pdf");
    const r = await open({ dialogAnswers: [target] });
    await fixture();
    renderAt(<r.ModelsReportView />, "/reports/models");
    await screen.findByText("llama-3");
    const rows = within(screen.getByRole("table")).getAllByRole("row").slice(1);
    expect(rows.map((row) => [...row.children].map((cell) => cell.textContent))).toEqual([
      ["gpt-4o-2024-08-06", "OpenAI", "3", "2,100", "$2.5000", "$0.750000", "75.0 %"],
      ["llama-3", "—", "1", "50", "$0.000000", "$0.250000", "25.0 %"],
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Generate PDF" }));
    await screen.findByRole("status");
    expect(pdfText(target)).toMatch(/gpt-4o-2024-08-06\s+OpenAI\s+3\s+2,100\s+\$2\.5000\s+\$0\.750000\s+75\.0 %/);
    expect(await auditRowsWhen(1)).toEqual([{ action: "export.pdf.models", details: "rows=2" }]);
  });

  it("shows the empty text without a stored user and never reads the messages", async () => {
    const r = await open({ userId: null });
    await fixture();
    renderAt(<r.ModelsReportView />, "/reports/models");
    expect(await screen.findByText("No model usage yet — start a chat to populate this report")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Generate PDF" }) as HTMLButtonElement).disabled).toBe(true);
    const queries = c.bridge.calls.filter((k) => k.cmd === "plugin:sql|select").map((k) => String(k.args.query));
    expect(queries.some((q) => q.includes("USER_ID"))).toBe(true);
    expect(queries.filter((q) => /FROM messages/.test(q) && /GROUP BY model_used/.test(q))).toEqual([]);
  });
});
