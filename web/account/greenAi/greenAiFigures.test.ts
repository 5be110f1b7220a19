// The green-AI figures and formats with the default formulas, in "en-US" and "nb-NO".
import { describe, expect, it } from "vitest";
import { DEFAULT_FORMULAS } from "@/lib/greenAiFormulas";
import { formatImpactValue } from "../format";
import {
  equivalents,
  heroCo2,
  personalFigures,
  personalTiles,
  savedServerCells,
  scaleFigures,
  treesTile,
  wholeNumber,
  withBarPercent,
} from "./greenAiFigures";

const f = DEFAULT_FORMULAS;
// Intl writes the Norwegian group separator as a no-break space
const nb = (s: string) => s.replace(/ /g, "\u00a0");

describe("scale figures at the simulator's defaults", () => {
  const s = scaleFigures(10_000, 4_000, f);
  const e = equivalents(s);
  it("the yearly figures", () => {
    expect(s.tokens).toBe(13_286_000_000);
    expect(s.kWh).toBeCloseTo(13_286, 6);
    expect(s.liters).toBeCloseTo(61_225.8, 1);
    expect(s.kgCo2).toBeCloseTo(9_565.9, 1);
    expect(s.trees).toBeCloseTo(434.8, 1);
    expect(savedServerCells(s.serversSaved, f.serversPerFigure)).toBe(3);
    expect(s.kWhWithout).toBe(14_600);
    expect(Math.floor(withBarPercent(s.kWhWithout, s.kWhWithout - s.kWh))).toBe(9);
  });
  const shown: [string, number, string, string][] = [
    ["without", s.kWhWithout, "14,600", nb("14 600")],
    ["with", s.kWhWithout - s.kWh, "1,314", nb("1 314")],
    ["car-years", e.carYears, "7", "7"],
    ["homes", e.homes, "10", "10"],
    ["flights", e.flights, "191", "191"],
    ["showers", e.showers, "875", "875"],
    ["bottles", e.bottles, "122,452", nb("122 452")],
    ["charges", e.evCharges, "177", "177"],
    ["car km", e.carKm, "78,409", nb("78 409")],
    ["phone charges", e.phoneCharges, "1,107,167", nb("1 107 167")],
    ["trees tile", Number.NaN, "435", "435"],
  ];
  it.each(shown)("%s in both languages", (name, v, en, no) => {
    if (name === "trees tile") {
      expect(treesTile(s.trees, "en-US")).toBe(en);
      expect(treesTile(s.trees, "nb-NO")).toBe(no);
      return;
    }
    expect(wholeNumber(v, "en-US")).toBe(en);
    expect(wholeNumber(v, "nb-NO")).toBe(no);
  });
  it("the hero and the impact tiles", () => {
    expect(heroCo2(s.kgCo2, "en-US")).toEqual({ value: "9,565.9", withUnit: true });
    expect(heroCo2(s.kgCo2, "nb-NO")).toEqual({ value: nb("9 565,9"), withUnit: true });
    // the impact tiles write a point and no grouping in both languages
    expect(formatImpactValue(s.liters, "L")).toEqual({ value: "61226", unit: "L" });
    expect(formatImpactValue(s.kgCo2, "kg")).toEqual({ value: "9566", unit: "kg" });
    expect(formatImpactValue(s.kWh, "kWh")).toEqual({ value: "13286", unit: "kWh" });
  });
  it("caps the servers at the figure's size", () => {
    expect(savedServerCells(scaleFigures(1_000_000, 32_000, f).serversSaved, 16)).toBe(16);
    expect(savedServerCells(-1, 16)).toBe(0);
  });
});

describe("personal figures", () => {
  const table: {
    saved: number;
    locale: string;
    energy: string;
    water: string;
    co2: string;
    trees: string;
    hero: ReturnType<typeof heroCo2>;
  }[] = [
    {
      saved: 50_000,
      locale: "en-US",
      energy: "0.0500 kWh",
      water: "0.230 L",
      co2: "0.0360 kg",
      trees: "0.0016",
      hero: { value: "0.036", withUnit: true },
    },
    {
      saved: 50_000,
      locale: "nb-NO",
      energy: "0,0500 kWh",
      water: "0,230 L",
      co2: "0,0360 kg",
      trees: "0,0016",
      hero: { value: "0,036", withUnit: true },
    },
    {
      saved: 500,
      locale: "en-US",
      energy: "0.50 Wh",
      water: "2.3 mL",
      co2: "0.36 g",
      trees: "0.0000",
      hero: { value: "0.4 g", withUnit: false },
    },
    {
      saved: 500,
      locale: "nb-NO",
      energy: "0,50 Wh",
      water: "2,3 mL",
      co2: "0,36 g",
      trees: "0,0000",
      hero: { value: "0,4 g", withUnit: false },
    },
  ];
  it.each(table)("$saved tokens in $locale", (k) => {
    const p = personalFigures(k.saved, f);
    const tiles = personalTiles(p, k.locale);
    const text = (v: { value: string; unit: string }) => (v.value + " " + v.unit).trim();
    expect([text(tiles.energy), text(tiles.water), text(tiles.co2), text(tiles.trees)]).toEqual([
      k.energy,
      k.water,
      k.co2,
      k.trees,
    ]);
    expect(heroCo2(p.kgCo2, k.locale)).toEqual(k.hero);
  });
});

describe("the trees tile", () => {
  it.each([
    [0, "0"],
    [0.0000123, "1.23e-5"],
    [0.00123, "0.0012"],
    [0.5, "0.500"],
    [12.345, "12.35"],
    [1234.5, "1,235"],
  ])("%s → %s", (t, want) => expect(treesTile(t, "en-US")).toBe(want));
  it("keeps the point below 100 in Norwegian", () => {
    expect(treesTile(12.345, "nb-NO")).toBe("12.35");
    expect(treesTile(1234.5, "nb-NO")).toBe(nb("1 235"));
  });
});
