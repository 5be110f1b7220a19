// The gateway's headers, recall sources and body trust block, read from header maps as the back end
// hands them over.
import { afterEach, describe, expect, it } from "vitest";
import { captureConsole } from "../test/helpers";
import { combineQrv, parseGatewayHeaders, parseQrvBody, parseRecallSources, type GatewayMeta } from "./headerParser";

const b64 = (text: string) => Buffer.from(text, "utf8").toString("base64");

describe("parseGatewayHeaders", () => {
  it("gives zeros, null, the defaults and empty lists without gateway headers", () => {
    expect(parseGatewayHeaders({ "content-type": "text/event-stream" })).toEqual({
      tokensSaved: 0,
      tokensSavedCustomer: 0,
      tokensSavedTolmar: 0,
      originalTokens: 0,
      compressedTokens: 0,
      compressionRatio: 0,
      memoryUsage: 0,
      grossSavings: 0,
      customerSavings: 0,
      costSaved: 0,
      customerCharge: 0,
      tolmarProfit: 0,
      listpriceUsd: 0,
      tier: "",
      customerType: "credit",
      enterpriseDiscountPctApplied: 0,
      balanceAfter: null,
      balanceEstimated: false,
      billingDegradedReason: "",
      mode: "normal",
      recallCount: 0,
      recallKeywords: [],
      recallSources: [],
      requestId: "",
      qrv: {
        confidence: 0,
        level: "",
        sources: [],
        sourceCount: 0,
        alignment: "",
        alignmentChecks: [],
        processId: "",
        processSteps: [],
      },
    } satisfies GatewayMeta);
  });

  it("reads every header under its lower-case name", () => {
    const sources = [{ snippet: "Fakturaen for mars", turnNumber: 2, score: 0.8, ts: "2025-03-01T10:00:00Z" }];
    const meta = parseGatewayHeaders({
      "x-varn-tokens-saved": "120",
      "x-varn-tokens-saved-customer": "80",
      "x-varn-tokens-saved-tolmar": "40",
      "x-varn-original-tokens": "500",
      "x-varn-compressed-tokens": "380",
      "x-varn-compression-ratio": "0.76",
      "x-varn-memory-usage": "4096",
      "x-varn-gross-savings-usd": "0.03",
      "x-varn-customer-savings-usd": "0.02",
      "x-varn-customer-charge-usd": "0.012",
      "x-varn-tolmar-profit-usd": "0.01",
      "x-varn-cost-basis-listprice-usd": "0.05",
      "x-varn-tier": "pro",
      "x-varn-customer-type": "api",
      "x-varn-enterprise-discount-applied-pct": "12.5",
      "x-varn-balance-after": "9.87",
      "x-varn-balance-estimated": "true",
      "x-varn-billing-degraded": "ledger offline",
      "x-varn-mode": "first-turn",
      "x-varn-recall-count": "2",
      "x-varn-recall-keywords": "invoice, march",
      "x-varn-recall-sources": b64(JSON.stringify(sources)),
      "x-varn-request-id": "req-1",
      "x-varn-qrv-confidence": "87",
      "x-varn-qrv-level": "high",
      "x-varn-qrv-sources": JSON.stringify([{ type: "recall", turn: 2 }]),
      "x-varn-qrv-source-count": "1",
      "x-varn-qrv-sources-status": "validated",
      "x-varn-qrv-alignment": "passed",
      "x-varn-qrv-alignment-checks": JSON.stringify([{ name: "tone", status: "passed", value: 0.9 }]),
      "x-varn-qrv-process-id": "p-7",
      "x-varn-qrv-process-steps": "retrieve, score",
      "x-varn-qrv-compliance": "ok",
      "x-varn-qrv-status": "verified",
      "x-varn-qrv-source": "openai/gpt-4o-mini",
      "x-varn-qrv-trust": "medium",
      "x-varn-qrv-version": "2.1",
      "x-varn-qrv-data-source": "mixed",
      "x-varn-qrv-data-source-label": "Memory and training",
    });
    expect(meta).toEqual({
      tokensSaved: 120,
      tokensSavedCustomer: 80,
      tokensSavedTolmar: 40,
      originalTokens: 500,
      compressedTokens: 380,
      compressionRatio: 0.76,
      memoryUsage: 4096,
      grossSavings: 0.03,
      customerSavings: 0.02,
      costSaved: 0.02,
      customerCharge: 0.012,
      tolmarProfit: 0.01,
      listpriceUsd: 0.05,
      tier: "pro",
      customerType: "api",
      enterpriseDiscountPctApplied: 12.5,
      balanceAfter: 9.87,
      balanceEstimated: true,
      billingDegradedReason: "ledger offline",
      mode: "first-turn",
      recallCount: 2,
      recallKeywords: ["invoice", "march"],
      recallSources: sources,
      requestId: "req-1",
      qrv: {
        confidence: 87,
        level: "high",
        sources: [{ type: "recall", turn: 2 }],
        sourceCount: 1,
        sourcesStatus: "validated",
        alignment: "passed",
        alignmentChecks: [{ name: "tone", status: "passed", value: 0.9 }],
        processId: "p-7",
        processSteps: ["retrieve", "score"],
        compliance: "ok",
        status: "verified",
        source: "openai/gpt-4o-mini",
        trust: "medium",
        qrvVersion: "2.1",
        dataSource: "mixed",
        dataSourceLabel: "Memory and training",
      },
    } satisfies GatewayMeta);
  });

  it("reads a missing or malformed map as no headers", () => {
    const none = parseGatewayHeaders({});
    for (const map of [null, undefined, "x-varn-tokens-saved: 5", ["5"]]) {
      expect(parseGatewayHeaders(map as never)).toEqual(none);
    }
  });

  it("matches names without regard to case", () => {
    const meta = parseGatewayHeaders({ "X-Varn-Tokens-Saved": "5", "X-VARN-QRV-TRUST": "low", "X-Request-ID": "r-9" });
    expect([meta.tokensSaved, meta.qrv.trust, meta.requestId]).toEqual([5, "low", "r-9"]);
  });

  // [headers, field, expected]
  const cases: [string, Record<string, string>, keyof GatewayMeta, unknown][] = [
    // integers: the leading integer, sign allowed; otherwise 0
    ["a count with a word after it", { "x-varn-tokens-saved": "7 tokens" }, "tokensSaved", 7],
    ["a fractional count", { "x-varn-recall-count": "12.7" }, "recallCount", 12],
    ["a negative count", { "x-varn-original-tokens": "-4" }, "originalTokens", -4],
    ["a count that is no number", { "x-varn-tokens-saved": "many" }, "tokensSaved", 0],
    ["an empty count", { "x-varn-memory-usage": "" }, "memoryUsage", 0],
    // numbers
    ["a number with a sign", { "x-varn-compression-ratio": "-0.5" }, "compressionRatio", -0.5],
    ["a number with a unit", { "x-varn-enterprise-discount-applied-pct": "15%" }, "enterpriseDiscountPctApplied", 15],
    ["an infinite number", { "x-varn-compression-ratio": "Infinity" }, "compressionRatio", 0],
    ["a number too large for a double", { "x-varn-compression-ratio": "1e999" }, "compressionRatio", 0],
    ["a number that is none", { "x-varn-compression-ratio": "NaN" }, "compressionRatio", 0],
    // amounts: never negative, never infinite
    ["a negative amount", { "x-varn-customer-charge-usd": "-3" }, "customerCharge", 0],
    ["an infinite amount", { "x-varn-gross-savings-usd": "Infinity" }, "grossSavings", 0],
    ["an amount with a currency", { "x-varn-tolmar-profit-usd": "0.25 USD" }, "tolmarProfit", 0.25],
    // amounts with a legacy name: the legacy name only when the current one is missing
    ["the legacy gross savings", { "x-varn-gross-savings": "1.5" }, "grossSavings", 1.5],
    ["the legacy customer savings", { "x-varn-savings-to-customer": "0.7" }, "customerSavings", 0.7],
    ["the legacy customer savings as cost saved", { "x-varn-savings-to-customer": "0.7" }, "costSaved", 0.7],
    ["the legacy charge", { "x-varn-customer-charge": "2" }, "customerCharge", 2],
    ["the legacy profit", { "x-varn-tolmar-profit": "0.4" }, "tolmarProfit", 0.4],
    ["the legacy list price", { "x-varn-cost-basis-listprice": "0.9" }, "listpriceUsd", 0.9],
    [
      "an empty current charge over the legacy one",
      { "x-varn-customer-charge-usd": "", "x-varn-customer-charge": "2" },
      "customerCharge",
      0,
    ],
    [
      "the current charge over the legacy one",
      { "x-varn-customer-charge-usd": "1", "x-varn-customer-charge": "2" },
      "customerCharge",
      1,
    ],
    ["a negative legacy amount", { "x-varn-gross-savings": "-1" }, "grossSavings", 0],
    // the balance: null unless a whole finite number
    ["a negative balance", { "x-varn-balance-after": "-3" }, "balanceAfter", -3],
    ["a zero balance", { "x-varn-balance-after": "0" }, "balanceAfter", 0],
    ["an empty balance", { "x-varn-balance-after": "" }, "balanceAfter", null],
    ["a balance with a word", { "x-varn-balance-after": "12 USD" }, "balanceAfter", null],
    ["an infinite balance", { "x-varn-balance-after": "Infinity" }, "balanceAfter", null],
    ["a hexadecimal balance", { "x-varn-balance-after": "0x10" }, "balanceAfter", null],
    // flags
    ["yes in capitals with blanks", { "x-varn-balance-estimated": "  YES " }, "balanceEstimated", true],
    ["the flag 1", { "x-varn-balance-estimated": "1" }, "balanceEstimated", true],
    ["the flag on", { "x-varn-balance-estimated": "on" }, "balanceEstimated", false],
    // one of
    ["a customer type other than api", { "x-varn-customer-type": "API" }, "customerType", "credit"],
    ["a mode written with a capital", { "x-varn-mode": "Passive" }, "mode", "normal"],
    ["an unknown mode", { "x-varn-mode": "turbo" }, "mode", "normal"],
    ["the degraded mode", { "x-varn-mode": "degraded" }, "mode", "degraded"],
    // lists
    ["keywords with empty items", { "x-varn-recall-keywords": " a, ,b ,," }, "recallKeywords", ["a", "b"]],
    [
      "keywords written as JSON stay a comma list",
      { "x-varn-recall-keywords": '["a","b"]' },
      "recallKeywords",
      ['["a"', '"b"]'],
    ],
    // the request id: the first that is not empty
    ["the request id's fallback", { "x-request-id": "r-2" }, "requestId", "r-2"],
    ["an empty gateway request id", { "x-varn-request-id": "", "x-request-id": "r-2" }, "requestId", "r-2"],
    ["the gateway request id first", { "x-varn-request-id": "r-1", "x-request-id": "r-2" }, "requestId", "r-1"],
  ];
  it.each(cases)("%s", (_name, headers, field, expected) => {
    expect(parseGatewayHeaders(headers)[field]).toEqual(expected);
  });

  // the trust block: [headers, field, expected]
  const qrvCases: [string, Record<string, string>, string, unknown][] = [
    [
      "steps as a JSON array",
      { "x-varn-qrv-process-steps": '["retrieve", "score"]' },
      "processSteps",
      ["retrieve", "score"],
    ],
    [
      "steps as names with commas",
      { "x-varn-qrv-process-steps": "retrieve, score" },
      "processSteps",
      ["retrieve", "score"],
    ],
    [
      "steps that only look like JSON",
      { "x-varn-qrv-process-steps": "[retrieve, score" },
      "processSteps",
      ["[retrieve", "score"],
    ],
    [
      "steps as a JSON array of non-texts",
      { "x-varn-qrv-process-steps": '[1, {"a":2}]' },
      "processSteps",
      ["1", '{"a":2}'],
    ],
    ["sources that are no JSON", { "x-varn-qrv-sources": "[{" }, "sources", []],
    ["sources as a JSON object", { "x-varn-qrv-sources": '{"type":"web"}' }, "sources", []],
    ["checks that are no array", { "x-varn-qrv-alignment-checks": "passed" }, "alignmentChecks", []],
    ["a fractional confidence", { "x-varn-qrv-confidence": "87.9" }, "confidence", 87],
    ["an unknown trust word", { "x-varn-qrv-trust": "High" }, "trust", undefined],
    ["an unknown status", { "x-varn-qrv-status": "done" }, "status", undefined],
    ["an unknown compliance", { "x-varn-qrv-compliance": "fine" }, "compliance", undefined],
    ["an unknown sources status", { "x-varn-qrv-sources-status": "gone" }, "sourcesStatus", undefined],
    ["an unknown data source", { "x-varn-qrv-data-source": "web" }, "dataSource", undefined],
    ["an empty optional text", { "x-varn-qrv-source": "" }, "source", undefined],
    ["an empty version", { "x-varn-qrv-version": "" }, "qrvVersion", undefined],
    ["an empty level stays as text", { "x-varn-qrv-level": "" }, "level", ""],
  ];
  it.each(qrvCases)("trust block: %s", (_name, headers, field, expected) => {
    const qrv = parseGatewayHeaders(headers).qrv as Record<string, unknown>;
    expect(qrv[field]).toEqual(expected);
    if (expected === undefined) expect(field in qrv).toBe(false);
  });
});

describe("parseRecallSources", () => {
  let console: ReturnType<typeof captureConsole>;
  afterEach(() => console?.restore());

  it("decodes Base64 of UTF-8 JSON, keeping Norwegian letters and emoji intact", () => {
    const text = "Blåbærsyltetøy på skjærgården – «Æ, Ø, Å» 😀";
    expect(parseRecallSources(b64(JSON.stringify([{ snippet: text, turnNumber: 1 }])))).toEqual([
      { snippet: text, turnNumber: 1 },
    ]);
  });

  it("keeps only the known members of elements with a non-empty snippet text", () => {
    const value = b64(
      JSON.stringify([
        { snippet: "kept", turnNumber: 3, score: 0.5, ts: "2025-01-01T00:00:00Z", extra: "dropped" },
        { snippet: "" },
        { snippet: 42 },
        { turnNumber: 1 },
        "a text",
        null,
        ["snippet"],
        { snippet: "bad figures", turnNumber: "3", score: null, ts: "" },
      ]),
    );
    expect(parseRecallSources(`  ${value}\n`)).toEqual([
      { snippet: "kept", turnNumber: 3, score: 0.5, ts: "2025-01-01T00:00:00Z" },
      { snippet: "bad figures" },
    ]);
  });

  // [value, whether a warning is logged]
  const empties: [string, string | undefined | null, boolean][] = [
    ["absent", undefined, false],
    ["null", null, false],
    ["blank", "  \t", false],
    ["Base64 of an object", b64('{"snippet":"x"}'), false],
    ["Base64 of a number", b64("7"), false],
    ["not Base64", "this is not base64!", true],
    ["Base64 with a bad length", "QUJDR", true],
    ["Base64 of text that is no JSON", b64("[{snippet"), true],
    ["Base64 of bytes that are no UTF-8", Buffer.from([0x5b, 0x22, 0xc3, 0x28, 0x22, 0x5d]).toString("base64"), true],
    ["plain JSON without Base64", '[{"snippet":"x"}]', true],
  ];
  it.each(empties)("gives an empty list for a value %s", (_name, value, warns) => {
    console = captureConsole();
    expect(parseRecallSources(value)).toEqual([]);
    const warnings = console.lines.filter((l) => l.startsWith("[headerParser] parseRecallSources failed:"));
    expect(warnings.length).toBe(warns ? 1 : 0);
  });

  it("gives an empty list through the headers as well", () => {
    console = captureConsole();
    expect(parseGatewayHeaders({ "x-varn-recall-sources": "%%%" }).recallSources).toEqual([]);
    expect(console.lines.length).toBe(1);
  });
});

describe("parseQrvBody", () => {
  it("reads every member in its shape", () => {
    expect(
      parseQrvBody({
        confidence: { score: 91.5, level: "high" },
        alignment: { status: "flagged", checks: [{ name: "tone", status: "flagged" }] },
        sources: [{ type: "web", url: "https://example.no" }, { type: "recall" }],
        process: { id: "p-1", steps: ["retrieve", { name: "score" }, { id: "x" }, "", { name: "" }] },
        compliance: "not_applicable",
        sources_status: "available",
        data_source: "orvek-memory",
        data_source_label: "Memory",
        data_source_breakdown: { orvek_pct: 70, training_pct: 30 },
        unknown: "dropped",
      }),
    ).toEqual({
      confidence: 91.5,
      level: "high",
      alignment: "flagged",
      alignmentChecks: [{ name: "tone", status: "flagged" }],
      sources: [{ type: "web", url: "https://example.no" }, { type: "recall" }],
      sourceCount: 2,
      processId: "p-1",
      processSteps: ["retrieve", "score"],
      compliance: "not_applicable",
      sourcesStatus: "available",
      dataSource: "orvek-memory",
      dataSourceLabel: "Memory",
      dataSourceBreakdown: { orvek_pct: 70, training_pct: 30 },
    });
  });

  const shapes: [string, unknown, object][] = [
    ["not an object", "high", {}],
    ["null", null, {}],
    ["an array", [{ confidence: { score: 1 } }], {}],
    ["a bare confidence number", { confidence: 80 }, {}],
    ["a confidence score as text", { confidence: { score: "80", level: "high" } }, { level: "high" }],
    ["an alignment text", { alignment: "passed" }, {}],
    ["checks that are no array", { alignment: { status: "passed", checks: {} } }, { alignment: "passed" }],
    ["sources as an object", { sources: { type: "web" } }, {}],
    ["an empty source list", { sources: [] }, { sources: [], sourceCount: 0 }],
    ["process steps as text", { process: { id: 3, steps: "a,b" } }, {}],
    ["words outside the lists", { compliance: "OK", sources_status: "validated ", data_source: "web" }, {}],
    ["a label that is no text", { data_source_label: 5 }, {}],
    ["a breakdown with one share", { data_source_breakdown: { orvek_pct: 70 } }, {}],
    ["a breakdown with a text share", { data_source_breakdown: { orvek_pct: 70, training_pct: "30" } }, {}],
  ];
  it.each(shapes)("leaves out what has another shape: %s", (_name, block, expected) => {
    expect(parseQrvBody(block)).toEqual(expected);
  });
});

describe("combineQrv", () => {
  const header = parseGatewayHeaders({
    "x-varn-qrv-confidence": "60",
    "x-varn-qrv-level": "medium",
    "x-varn-qrv-trust": "medium",
  }).qrv;
  const noHeader = parseGatewayHeaders({}).qrv;

  it("lays the body's fields over the header block, keeping header fields the body lacks", () => {
    const body = parseQrvBody({ confidence: { score: 90, level: "high" }, compliance: "ok" });
    expect(combineQrv(header, body)).toMatchObject({
      confidence: 90,
      level: "high",
      compliance: "ok",
      trust: "medium",
    });
  });

  const cases: [string, typeof header, ReturnType<typeof parseQrvBody> | undefined, number | undefined][] = [
    ["the header block alone", header, undefined, 60],
    ["a body without confidence leaves the header block", header, parseQrvBody({ compliance: "ok" }), 60],
    ["a body with confidence 0 leaves the header block", header, parseQrvBody({ confidence: { score: 0 } }), 60],
    ["the body alone", noHeader, parseQrvBody({ confidence: { score: 75 } }), 75],
    ["neither", noHeader, parseQrvBody({}), undefined],
  ];
  it.each(cases)("%s", (_name, fromHeaders, fromBody, confidence) => {
    expect(combineQrv(fromHeaders, fromBody)?.confidence).toBe(confidence);
  });

  it("takes the body alone without the empty header fields", () => {
    expect(combineQrv(noHeader, parseQrvBody({ confidence: { score: 75 } }))).toEqual({ confidence: 75 });
  });
});
