// The green-AI figures: saved tokens turned into energy, water, CO2 and trees, personal and at
// scale, their everyday equivalents and the formats the screen writes them in.
import type { GreenAiFormulas } from "@/lib/greenAiFormulas";

export const EQUIVALENT_FACTORS = {
  kgCo2PerCarYear: 1464,
  kWhPerHomeMonth: 1333,
  kgCo2PerOsloBergenFlight: 50,
  litersPerShower: 70,
  kWhPerEvFullCharge: 75,
  kWhPerPhoneCharge: 0.012,
  gCo2PerCarKm: 122,
} as const;

export const SIMULATOR = {
  requests: { min: 100, max: 1_000_000, step: 100, initial: 10_000 },
  tokens: { min: 100, max: 32_000, step: 100, initial: 4_000 },
} as const;

export interface ImpactFigures {
  tokens: number;
  kWh: number;
  liters: number;
  kgCo2: number;
  trees: number;
}

export interface ScaleFigures extends ImpactFigures {
  serversSaved: number;
  kWhWithout: number;
}

export function personalFigures(saved: number, f: GreenAiFormulas): ImpactFigures {
  return {
    tokens: saved,
    kWh: saved / f.tokensPerKwh,
    liters: saved / f.tokensPerLiterWater,
    kgCo2: saved / f.tokensPerKgCo2,
    trees: saved / f.tokensPerTreePerYear,
  };
}

export function scaleFigures(requestsPerDay: number, tokensPerRequest: number, f: GreenAiFormulas): ScaleFigures {
  const daily = requestsPerDay * tokensPerRequest;
  const yearly = daily * f.compressionRatioDefault * 365;
  return {
    tokens: yearly,
    kWh: yearly / f.tokensPerKwh,
    liters: yearly / f.tokensPerLiterWater,
    kgCo2: yearly / f.tokensPerKgCo2,
    trees: yearly / f.tokensPerTreePerYear,
    serversSaved: yearly / f.tokensPerServerUnit,
    kWhWithout: (daily * 365) / f.tokensPerKwh,
  };
}

export function equivalents(x: ImpactFigures) {
  const e = EQUIVALENT_FACTORS;
  return {
    carYears: x.kgCo2 / e.kgCo2PerCarYear,
    homes: x.kWh / e.kWhPerHomeMonth,
    flights: x.kgCo2 / e.kgCo2PerOsloBergenFlight,
    showers: x.liters / e.litersPerShower,
    bottles: x.liters * 2,
    evCharges: x.kWh / e.kWhPerEvFullCharge,
    carKm: (x.kgCo2 * 1000) / e.gCo2PerCarKm,
    phoneCharges: x.kWh / e.kWhPerPhoneCharge,
  };
}

/** The cells of the servers grid that are saved: rounded and held to 0 … serversPerFigure. */
export const savedServerCells = (serversSaved: number, perFigure: number): number =>
  Math.min(perFigure, Math.max(0, Math.round(serversSaved)));

/** The share of the "with" bar against the "without" one, in per cent, at least 2. */
export const withBarPercent = (without: number, withValue: number): number =>
  Math.max(2, (withValue / Math.max(without, 1)) * 100);

// --- formats --------------------------------------------------------------------------------

export const wholeNumber = (n: number, locale: string): string =>
  new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(Math.round(n));

export const fixedNumber = (n: number, decimals: number, locale: string): string =>
  new Intl.NumberFormat(locale, { minimumFractionDigits: decimals, maximumFractionDigits: decimals }).format(n);

/** The hero's CO2 figure: grams with 1 decimal below 10 g (no unit text), else kg with 3, 2 or 1 decimals. */
export function heroCo2(c: number, locale: string): { value: string; withUnit: boolean } {
  if (c > 0 && c < 0.01) return { value: fixedNumber(c * 1000, 1, locale) + " g", withUnit: false };
  return { value: fixedNumber(c, c < 1 ? 3 : c < 100 ? 2 : 1, locale), withUnit: true };
}

/** The personal tiles, each a value and its unit. */
export function personalTiles(x: ImpactFigures, locale: string) {
  const f = (n: number, d: number) => fixedNumber(n, d, locale);
  return {
    energy: x.kWh < 0.001 ? { value: f(x.kWh * 1000, 2), unit: "Wh" } : { value: f(x.kWh, 4), unit: "kWh" },
    water: x.liters < 0.01 ? { value: f(x.liters * 1000, 1), unit: "mL" } : { value: f(x.liters, 3), unit: "L" },
    co2: x.kgCo2 < 0.001 ? { value: f(x.kgCo2 * 1000, 2), unit: "g" } : { value: f(x.kgCo2, 4), unit: "kg" },
    trees: { value: f(x.trees, x.trees < 0.01 ? 4 : 3), unit: "" },
  };
}

/** The trees tile: exponent form for tiny figures, a point as decimal mark below 100, whole numbers from 100. */
export function treesTile(t: number, locale: string): string {
  const a = Math.abs(t);
  if (t === 0) return "0";
  if (a < 0.0001) return t.toExponential(2);
  if (a < 0.01) return t.toFixed(4);
  if (a < 1) return t.toFixed(3);
  if (a < 100) return t.toFixed(2);
  return wholeNumber(t, locale);
}
