// The compliance export's writers: the period under fixed clocks, the number and text forms, the
// XBRL document (byte for byte against the goldens in testdata/reports/, and read back by a
// namespace-aware parser for every period) and the CSV (byte for byte and read by a strict parser).
import { DOMParser, type Element } from "@xmldom/xmldom";
import { parse } from "csv-parse/sync";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DashboardSnapshot } from "@/lib/dashboardService";
import {
  buildEsrsCsv,
  buildEsrsXbrl,
  complianceInput,
  compliancePeriodRange,
  escapeXml,
  formatXbrlNumber,
  type CompliancePeriod,
  type ComplianceInput,
} from "./compliance";

const GOLDEN = join(__dirname, "..", "..", "..", "testdata", "reports");
const golden = (name: string) => readFileSync(join(GOLDEN, name));

const XBRLI = "http://www.xbrl.org/2003/instance";
const ESRS = "https://xbrl.efrag.org/taxonomy/esrs/2024";

afterEach(() => {
  vi.useRealTimers();
});

describe("the reporting period", () => {
  const cases: { clock: string; tz?: string; month: string; year: string; total: string; end: string }[] = [
    // the first of a month: the month is one day long
    { clock: "2026-03-01T00:00:05Z", end: "2026-03-01", month: "2026-03-01", year: "2025-03-01", total: "2025-03-01" },
    // 29 February: a year back lands on 1 March, which is also 365 days back
    { clock: "2024-02-29T12:00:00Z", end: "2024-02-29", month: "2024-02-01", year: "2023-03-01", total: "2023-03-01" },
    // twelve months over a leap day are 366 days: the 365 days start one day later
    { clock: "2024-03-01T08:00:00Z", end: "2024-03-01", month: "2024-03-01", year: "2023-03-01", total: "2023-03-02" },
    { clock: "2024-07-15T10:00:00Z", end: "2024-07-15", month: "2024-07-01", year: "2023-07-15", total: "2023-07-16" },
    // half past midnight on New Year's Day in Oslo is still the old year in UTC
    {
      clock: "2028-12-31T23:30:00Z",
      tz: "Europe/Oslo",
      end: "2028-12-31",
      month: "2028-12-01",
      year: "2027-12-31",
      total: "2028-01-01",
    },
  ];

  it.each(cases)("at $clock", ({ clock, tz, end, month, year, total }) => {
    const before = process.env.TZ;
    if (tz) process.env.TZ = tz;
    try {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(clock));
      if (tz) expect(new Date().getDate()).toBe(1); // the local day really is the next one
      expect(compliancePeriodRange("month")).toEqual({ start: month, end });
      expect(compliancePeriodRange("year")).toEqual({ start: year, end });
      expect(compliancePeriodRange("total")).toEqual({ start: total, end });
      expect(compliancePeriodRange("anything else")).toEqual({ start: total, end });
    } finally {
      if (tz) process.env.TZ = before;
    }
  });
});

describe("formatXbrlNumber", () => {
  it.each([
    [0, "0.000000e+0"],
    [1234.5, "1234.50"],
    [1, "1.00"],
    [0.5, "0.500000"],
    [0.001, "0.001000"],
    [0.000999, "9.990000e-4"],
    [0.00000012345, "1.234500e-7"],
    [-2.5, "-2.50"],
    [-0.02, "-0.020000"],
    [-0.00002, "-2.000000e-5"],
    [NaN, "0"],
    [Infinity, "0"],
    [-Infinity, "0"],
  ])("%s gives %s", (v, text) => {
    expect(formatXbrlNumber(v)).toBe(text);
  });
});

describe("escapeXml", () => {
  it.each([
    ["the five marked characters", `a&b<c>d"e'f`, "a&amp;b&lt;c&gt;d&quot;e&apos;f"],
    ["an entity already written is escaped again", "&amp;", "&amp;amp;"],
    ["controls other than tab, line feed and carriage return", "a\u0000b\u0008c\u000Bd\u000Ce\u001Ff", "abcdef"],
    ["tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"],
    ["the two non-characters", "x\uFFFEy\uFFFFz", "xyz"],
    ["lone surrogate halves", "x\uD800y\uDC00z\uD83D", "xyz"],
    ["a pair and other letters stay", "Å😀\u0085\uFFFD", "Å😀\u0085\uFFFD"],
    ["a dropped control does not hide an ampersand", "&\u0001lt;", "&amp;lt;"],
  ])("%s", (_what, s, text) => {
    expect(escapeXml(s)).toBe(text);
  });
});

// --- documents ----------------------------------------------------------------------------

const totals = (over: Partial<ComplianceInput["totals"]> = {}): ComplianceInput["totals"] => ({
  energyKwh: 0,
  co2Kg: 0,
  waterLiters: 0,
  gpuHours: 0,
  datacenterAreaM2: 0,
  tokensUsed: 0,
  requestCount: 0,
  ...over,
});

const SOME = totals({
  energyKwh: 1234.5,
  co2Kg: 0.5,
  waterLiters: 0.00000012345,
  gpuHours: 3,
  datacenterAreaM2: 0.0042,
  tokensUsed: 1250000,
  requestCount: 42,
});

function snapshot(over: { company?: string | null } = {}): DashboardSnapshot {
  const usage = (tokensUsed: number, requestCount: number) => ({
    customerSavingsUsd: 0,
    grossSavingsUsd: 0,
    customerChargeUsd: 0,
    tokensUsed,
    tokensSaved: 0,
    requestCount,
    savingsPct: 0,
  });
  return {
    plan:
      over.company === undefined
        ? null
        : { planCode: "team", planName: "Team", employeeCount: 3, companyName: over.company },
    employees: null,
    apiKeyCount: null,
    billing: {
      today: usage(1, 1),
      month: usage(900, 7),
      total: usage(SOME.tokensUsed, SOME.requestCount),
      daily30: [],
      recentEntries: [],
    },
    environment: {
      energyKwh: SOME.energyKwh,
      co2Kg: SOME.co2Kg,
      waterLiters: SOME.waterLiters,
      gpuHours: SOME.gpuHours,
      datacenterAreaM2: SOME.datacenterAreaM2,
    },
    fetchedAtMs: 0,
  };
}

const NOW = new Date("2026-05-20T09:00:00Z"); // twelve months without a 29 February
const LEAP_NOW = new Date("2024-05-20T09:00:00Z"); // twelve months with one

const ESCAPED_ORG = `Fjord & Fjell <AS> "Nord" 'Vest'`;

describe("the complianceInput", () => {
  it("takes the company, else the user name, else the e-mail address", () => {
    expect(complianceInput(snapshot({ company: "Acme AS" }), "year", "Kari", "kari@x.example", NOW).organisation).toBe(
      "Acme AS",
    );
    expect(complianceInput(snapshot({ company: null }), "year", "Kari", "kari@x.example", NOW).organisation).toBe(
      "Kari",
    );
    expect(complianceInput(snapshot(), "year", "", "kari@x.example", NOW).organisation).toBe("kari@x.example");
    expect(complianceInput(snapshot(), "year", "", "", NOW).organisation).toBe("");
  });

  it("follows the period with the counts only", () => {
    const month = complianceInput(snapshot(), "month", "", "", NOW);
    const year = complianceInput(snapshot(), "year", "", "", NOW);
    expect(month.totals).toEqual({ ...SOME, tokensUsed: 900, requestCount: 7 });
    expect(year.totals).toEqual(SOME);
    expect(complianceInput(snapshot(), "total", "", "", NOW).totals).toEqual(SOME);
    expect([month.periodStart, month.periodEnd, month.windowStart]).toEqual(["2026-05-01", "2026-05-20", "2025-05-20"]);
  });
});

function parseXml(xml: string) {
  const problems: string[] = [];
  const doc = new DOMParser({ onError: (level, msg) => problems.push(level + ": " + msg) }).parseFromString(
    xml,
    "text/xml",
  );
  expect(problems).toEqual([]);
  return doc;
}

const childElements = (e: Element) => Array.from(e.childNodes).filter((n): n is Element => n.nodeType === 1);

function readDocument(xml: string) {
  const doc = parseXml(xml);
  const root = doc.documentElement!;
  expect([root.namespaceURI, root.localName]).toEqual([XBRLI, "xbrl"]);
  const contexts = new Map<string, { start: string; end: string; scheme: string; entity: string }>();
  for (const c of Array.from(root.getElementsByTagNameNS(XBRLI, "context"))) {
    const id = c.getAttribute("id")!;
    const identifier = c.getElementsByTagNameNS(XBRLI, "identifier")[0]!;
    contexts.set(id, {
      start: c.getElementsByTagNameNS(XBRLI, "startDate")[0]!.textContent!,
      end: c.getElementsByTagNameNS(XBRLI, "endDate")[0]!.textContent!,
      scheme: identifier.getAttribute("scheme")!,
      entity: identifier.textContent!,
    });
  }
  const units = new Map<string, { ns: string | null; local: string }>();
  for (const u of Array.from(root.getElementsByTagNameNS(XBRLI, "unit"))) {
    const measure = u.getElementsByTagNameNS(XBRLI, "measure")[0]!.textContent!;
    const [prefix, local] = measure.split(":");
    units.set(u.getAttribute("id")!, { ns: u.lookupNamespaceURI(prefix!), local: local! });
  }
  const facts = childElements(root)
    .filter((e) => e.namespaceURI === ESRS)
    .map((e) => {
      const context = e.getAttribute("contextRef")!;
      const unit = e.getAttribute("unitRef")!;
      expect(contexts.has(context), context).toBe(true);
      expect(units.has(unit), unit).toBe(true);
      expect(e.getAttribute("decimals")).toBe("6");
      return { element: e.localName, value: e.textContent, context, unit };
    });
  return { root, contexts, units, facts, lines: xml.split("\n") };
}

const ELEMENTS = [
  "EnergyConsumption",
  "GrossDirectGHGEmissionsCO2Equivalents",
  "WaterWithdrawal",
  "ComputeGpuHours",
  "DatacenterFloorArea",
  "TokensConsumed",
  "AiRequests",
];

describe("the XBRL document", () => {
  it.each([
    [
      "all zeros, no names",
      "esrs-total-zeros.xbrl",
      { userName: "", userEmail: "", company: undefined, totals: totals() },
    ],
    [
      "an organisation that needs escaping",
      "esrs-total-escaped.xbrl",
      { userName: "Kari", userEmail: "", company: ESCAPED_ORG, totals: SOME },
    ],
  ])("%s matches its golden byte for byte", (_what, file, c) => {
    const input = {
      ...complianceInput(snapshot({ company: c.company }), "total", c.userName, c.userEmail, NOW),
      totals: c.totals,
    };
    const { xml } = buildEsrsXbrl(input);
    expect(Buffer.from(xml, "utf8").equals(golden(file))).toBe(true);
    expect(xml.split("\n")).toHaveLength(31); // 30 lines, each ended by a line feed
  });

  it("reads the entity name back as written", () => {
    const entity = (org: string, name: string, email: string) =>
      readDocument(
        buildEsrsXbrl({ ...complianceInput(snapshot({ company: org }), "total", name, email, NOW) }).xml,
      ).contexts.get("C_PERIOD")!.entity;
    expect(entity(ESCAPED_ORG + "\u0007", "", "")).toBe(ESCAPED_ORG);
    expect(entity("", "Kari Nordmann", "kari@x.example")).toBe("Kari Nordmann");
    expect(entity("", "", "kari@x.example")).toBe("kari@x.example");
    expect(entity("", "", "")).toBe("VHX user");
  });

  const periods: { period: CompliancePeriod; now: Date; window: boolean; start: string }[] = [
    { period: "total", now: NOW, window: false, start: "2025-05-20" },
    { period: "year", now: NOW, window: false, start: "2025-05-20" },
    { period: "year", now: LEAP_NOW, window: true, start: "2023-05-20" },
    { period: "total", now: LEAP_NOW, window: false, start: "2023-05-21" },
    { period: "month", now: NOW, window: true, start: "2026-05-01" },
    { period: "month", now: LEAP_NOW, window: true, start: "2024-05-01" },
  ];

  it.each(periods)("$period at $now: contexts, units and facts resolve", ({ period, now, window, start }) => {
    const input = complianceInput(snapshot({ company: "Acme AS" }), period, "", "", now);
    const { xml, rows } = buildEsrsXbrl(input);
    const d = readDocument(xml);
    const end = now.toISOString().slice(0, 10);
    const windowStart = new Date(now.getTime() - 365 * 86_400_000).toISOString().slice(0, 10);

    for (const [prefix, uri] of [
      ["xbrli", XBRLI],
      ["xbrldi", "http://xbrl.org/2006/xbrldi"],
      ["iso4217", "http://www.xbrl.org/2003/iso4217"],
      ["utr", "http://www.xbrl.org/2009/utr"],
      ["esrs", ESRS],
    ])
      expect(d.root.lookupNamespaceURI(prefix!), prefix).toBe(uri);

    const expected = new Map([
      ["C_PERIOD", { start, end, scheme: "https://tolmar.example/customers", entity: "Acme AS" }],
    ]);
    if (window)
      expected.set("C_365D", {
        start: windowStart,
        end,
        scheme: "https://tolmar.example/customers",
        entity: "Acme AS",
      });
    expect(d.contexts).toEqual(expected);
    expect(d.lines).toHaveLength(window ? 40 : 31);

    const utr = "http://www.xbrl.org/2009/utr";
    expect(Object.fromEntries(d.units)).toEqual({
      U_kWh: { ns: utr, local: "kWh" },
      U_kg: { ns: utr, local: "kg" },
      U_L: { ns: utr, local: "L" },
      U_h: { ns: utr, local: "h" },
      U_m2: { ns: utr, local: "m2" },
      U_pure: { ns: XBRLI, local: "pure" },
    });

    const envContext = window ? "C_365D" : "C_PERIOD";
    const counts = period === "month" ? ["900", "7"] : ["1250000", "42"];
    expect(d.facts).toEqual([
      { element: ELEMENTS[0], value: "1234.50", context: envContext, unit: "U_kWh" },
      { element: ELEMENTS[1], value: "0.500000", context: envContext, unit: "U_kg" },
      { element: ELEMENTS[2], value: "1.234500e-7", context: envContext, unit: "U_L" },
      { element: ELEMENTS[3], value: "3.00", context: envContext, unit: "U_h" },
      { element: ELEMENTS[4], value: "0.004200", context: envContext, unit: "U_m2" },
      { element: ELEMENTS[5], value: counts[0], context: "C_PERIOD", unit: "U_pure" },
      { element: ELEMENTS[6], value: counts[1], context: "C_PERIOD", unit: "U_pure" },
    ]);
    // the rows (the preview and the CSV) carry the dates of each fact's context
    for (const r of rows)
      expect([r.start, r.end]).toEqual([d.contexts.get(r.context)!.start, d.contexts.get(r.context)!.end]);
  });
});

describe("the CSV", () => {
  const read = (text: string) =>
    parse(text, { relax_column_count: false, relax_quotes: false, bom: false }) as string[][];

  it("matches its golden byte for byte and reads back strictly", () => {
    const input = complianceInput(snapshot({ company: ESCAPED_ORG }), "total", "Kari", "", NOW);
    const text = buildEsrsCsv(input);
    expect(Buffer.from(text, "utf8").equals(golden("esrs-total-escaped.csv"))).toBe(true);
    const rows = read(text);
    expect(rows[0]).toEqual(["element", "value", "unit", "context_period_start", "context_period_end", "organisation"]);
    expect(rows.slice(1).map((r) => r[0])).toEqual(ELEMENTS.map((e) => "esrs:" + e));
    expect(rows.slice(1).map((r) => r[5])).toEqual(Array(7).fill(ESCAPED_ORG));
  });

  it.each([
    ["a formula gets a leading apostrophe", '=HYPERLINK("http://x")', '\'=HYPERLINK("http://x")'],
    ["so does a leading minus", "-1+2", "'-1+2"],
    ["no organisation at all is an empty field", "", ""],
  ])("%s", (_what, org, field) => {
    const text = buildEsrsCsv(complianceInput(snapshot({ company: org }), "year", "", "", NOW));
    expect(
      read(text)
        .slice(1)
        .map((r) => r[5]),
    ).toEqual(Array(7).fill(field));
  });

  it("gives each fact its own dates in the month", () => {
    const rows = read(buildEsrsCsv(complianceInput(snapshot(), "month", "Kari", "", NOW)));
    expect(rows.slice(1).map((r) => [r[1], r[2], r[3], r[4]])).toEqual([
      ["1234.50", "kWh", "2025-05-20", "2026-05-20"],
      ["0.500000", "kg", "2025-05-20", "2026-05-20"],
      ["1.234500e-7", "L", "2025-05-20", "2026-05-20"],
      ["3.00", "h", "2025-05-20", "2026-05-20"],
      ["0.004200", "m2", "2025-05-20", "2026-05-20"],
      ["900", "pure", "2026-05-01", "2026-05-20"],
      ["7", "pure", "2026-05-01", "2026-05-20"],
    ]);
  });
});
