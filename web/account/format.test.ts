// The economy formats: impact figures by magnitude, compact token counts, USD precise, placeholders.
import { describe, expect, it } from "vitest";
import { fill, formatCompactNumber, formatImpactValue, formatUsdPrecise, type ImpactUnit } from "./format";

describe("formatImpactValue", () => {
  const table: [number, ImpactUnit, string, string][] = [
    [0.05, "kWh", "50.0", "Wh"],
    [0.1, "kWh", "0.10", "kWh"],
    [13286, "kWh", "13286", "kWh"],
    [0.0000005, "kWh", "500", "µWh"],
    [0.00002, "kWh", "20.0", "mWh"],
    [2, "h", "2.00", "t"],
    [0.5, "h", "30.0", "min"],
    [1 / 3600, "h", "1.00", "s"],
    [0.0001, "h", "360", "ms"],
    [0, "kg", "0", "kg"],
    [Number.NaN, "L", "0", "L"],
    [9565.9, "kg", "9566", "kg"],
    [0.036, "kg", "36.0", "g"],
    [-0.5, "kg", "-500", "g"],
    [61225.8, "L", "61226", "L"],
    [0.0005, "L", "500", "µL"],
    [0.5, "m²", "5000", "cm²"],
    [0.00005, "m²", "50.0", "mm²"],
    [1e-10, "m²", "100", "µm²"],
  ];
  it.each(table)("%s %s → %s %s", (v, unit, value, wantUnit) => {
    expect(formatImpactValue(v, unit)).toEqual({ value, unit: wantUnit });
  });
});

describe("formatCompactNumber", () => {
  const table: [number, string][] = [
    [999, "999"],
    [999.6, "1000"],
    [1000, "1,0K"],
    [1234, "1,2K"],
    [999_999, "1000,0K"],
    [1_500_000, "1,5M"],
    [2_500_000, "2,5M"],
    [3_000_000_000, "3,0B"],
    [-1500, "-1,5K"],
    [Number.POSITIVE_INFINITY, "0"],
  ];
  it.each(table)("%s → %s", (n, want) => expect(formatCompactNumber(n)).toBe(want));
});

describe("USD precise and placeholders", () => {
  it.each([
    [5, "$5.0000"],
    [10_000, "$10000.0000"],
    [0.5, "$0.500000"],
    [0.2, "$0.200000"],
    [-1.5, "$-1.5000"],
  ])("%s → %s", (v, want) => expect(formatUsdPrecise(v)).toBe(want));

  it("replaces the first occurrence of each token, with or without the dollar", () => {
    expect(fill("Minimum ${amount}", { amount: "$5.0000" })).toBe("Minimum $5.0000");
    expect(fill("{n} and {n}", { n: 3 })).toBe("3 and {n}");
    expect(fill("{tokens} across {chats}", { tokens: "1 000", chats: 2 })).toBe("1 000 across 2");
  });
});
