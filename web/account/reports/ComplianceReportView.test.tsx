// The compliance screen on scripted web answers under a fixed clock: the preview per period, the
// XBRL and CSV files written through the dialog (read back by a namespace-aware XML parser and
// a strict CSV parser), their audit rows, a cancel, and the reload on a manual refresh.
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DOMParser } from "@xmldom/xmldom";
import { parse } from "csv-parse/sync";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { json, until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;
let dir = "";
let yearTokens = 50000;

const HISTORY = WEB_BASE + "/api/usage/history";
const COMPANY = `Fjord & Fjell "AS"`;

async function open(dialogAnswers: unknown[]) {
  c = openClient({ dialogAnswers });
  c.signIn();
  w = await economyWindow();
  w.useSettingsStore.setState({ language: "en", currency: "usd", userName: "Kari", userEmail: "" });
  c.web.on("GET", WEB_BASE + "/api/me/plan", json(200, { plan_code: "team", company_name: COMPANY }));
  c.web.on("GET", HISTORY, (_req, url) => {
    const q = url.searchParams;
    if (q.get("period") === "month")
      return json(200, {
        entries: [],
        periods: [{ date: "2026-05-01", request_count: 120, tokens_used: yearTokens }],
        summary: {
          total_tokens_used: yearTokens,
          total_requests: 120,
          total_energy_kwh: 1234.5,
          total_co2_kg: 0.5,
          total_water_liters: 0.00000012345,
          total_gpu_hours: 3,
          total_datacenter_area_m2: 0.0042,
        },
      });
    if (q.get("from") === "2026-05-01" && q.get("limit") === "500")
      return json(200, {
        entries: [],
        periods: [{ date: "2026-05-20", request_count: 7, tokens_used: 900 }],
        summary: { total_tokens_used: 900, total_requests: 7 },
      });
    return json(200, { entries: [], periods: [] });
  });
  return (await import("./ComplianceReportView")).ComplianceReportView;
}

const previewRows = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((r) => [...r.querySelectorAll("td")].map((d) => d.textContent));

const auditRows = () => w.db.select("SELECT category, action, details FROM audit_log ORDER BY ts");

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  yearTokens = 50000;
  dir = mkdtempSync(join(tmpdir(), "vhx-compliance-"));
  // the month's history must not coincide with the 30-day window: a fixed day
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2026-05-20T09:00:00Z"));
});

afterEach(async () => {
  cleanup();
  await c.close();
  rmSync(dir, { recursive: true, force: true });
});

const YEAR = "2025-05-20 / 2026-05-20";
const MONTH = "2026-05-01 / 2026-05-20";

describe("compliance screen", () => {
  it("previews each period and writes the XBRL and CSV files with their audit rows", async () => {
    const xbrl = join(dir, "esrs.xbrl");
    const csv = join(dir, "esrs.csv");
    const View = await open([xbrl, csv]);
    renderAt(<View />, "/reports/compliance");
    await screen.findByText("esrs:EnergyConsumption");
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("year");
    expect(previewRows()).toEqual([
      ["esrs:EnergyConsumption", "1234.50", "kWh", YEAR],
      ["esrs:GrossDirectGHGEmissionsCO2Equivalents", "0.500000", "kg", YEAR],
      ["esrs:WaterWithdrawal", "1.234500e-7", "L", YEAR],
      ["esrs:ComputeGpuHours", "3.00", "h", YEAR],
      ["esrs:DatacenterFloorArea", "0.004200", "m2", YEAR],
      ["esrs:TokensConsumed", "50000", "pure", YEAR],
      ["esrs:AiRequests", "120", "pure", YEAR],
    ]);

    await userEvent.click(screen.getByRole("button", { name: "Generate XBRL XML" }));
    await until(() => existsSync(xbrl), "the XBRL file");
    await screen.findByText(xbrl);
    const saves = () => c.bridge.calls.filter((k) => k.cmd === "plugin:dialog|save").map((k) => k.args.options);
    expect(saves()).toEqual([
      { defaultPath: "compliance-esrs-e1-2026-05-20.xbrl", filters: [{ name: "XBRL", extensions: ["xbrl", "xml"] }] },
    ]);
    const doc = new DOMParser().parseFromString(readFileSync(xbrl, "utf8"), "text/xml");
    const XBRLI = "http://www.xbrl.org/2003/instance";
    expect(doc.getElementsByTagNameNS(XBRLI, "identifier")[0]!.textContent).toBe(COMPANY);
    expect(doc.getElementsByTagNameNS(XBRLI, "context")).toHaveLength(1);
    const facts = [...doc.getElementsByTagNameNS("https://xbrl.efrag.org/taxonomy/esrs/2024", "*")];
    expect(facts.map((f) => [f.tagName, f.textContent])).toEqual(previewRows().map((r) => [r[0], r[1]]));

    // the month: the counts follow it, the environmental figures keep their 365 days
    await userEvent.selectOptions(screen.getByRole("combobox"), "month");
    expect(previewRows().map((r) => [r[1], r[3]])).toEqual([
      ["1234.50", YEAR],
      ["0.500000", YEAR],
      ["1.234500e-7", YEAR],
      ["3.00", YEAR],
      ["0.004200", YEAR],
      ["900", MONTH],
      ["7", MONTH],
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Generate CSV" }));
    await until(() => existsSync(csv), "the CSV file");
    expect(saves()[1]).toEqual({
      defaultPath: "compliance-esrs-e1-2026-05-20.csv",
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    const text = readFileSync(csv, "utf8");
    expect(text.endsWith("\n")).toBe(false);
    const rows = parse(text, { relax_column_count: false, relax_quotes: false, bom: false }) as string[][];
    expect(rows.slice(1)).toEqual(previewRows().map((r) => [r[0], r[1], r[2], ...r[3]!.split(" / "), COMPANY]));
    await waitFor(async () =>
      expect(await auditRows()).toEqual([
        { category: "export", action: "export.xbrl.compliance", details: "period=year" },
        { category: "export", action: "export.csv.compliance", details: "period=month" },
      ]),
    );
  });

  it("writes nothing and records nothing when the dialog is cancelled", async () => {
    const View = await open([null]);
    renderAt(<View />, "/reports/compliance");
    await screen.findByText("esrs:EnergyConsumption");
    await userEvent.click(screen.getByRole("button", { name: "Generate CSV" }));
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Generate CSV" }) as HTMLButtonElement).disabled).toBe(false),
    );
    expect(c.bridge.calls.filter((k) => k.cmd === "write_text_file")).toEqual([]);
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await new Promise((r) => setTimeout(r, 50));
    expect(await auditRows()).toEqual([]);
  });

  it("loads the snapshot again on a manual refresh", async () => {
    const View = await open([]);
    renderAt(<View />, "/reports/compliance");
    await screen.findByText("50000");
    const plans = () => c.web.requests("GET", WEB_BASE + "/api/me/plan").length;
    const before = plans();
    yearTokens = 61000;
    act(() => void window.dispatchEvent(new Event("vhx:manual-refresh")));
    await screen.findByText("61000");
    expect(plans()).toBe(before + 1);
  });
});
