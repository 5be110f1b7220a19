// Number and money formats of the economy screens, shared with the reports.

/** A text with the first occurrence of each "{name}" or "${name}" token replaced. */
export function fill(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    const dollar = "${" + name + "}";
    const token = out.includes(dollar) ? dollar : "{" + name + "}";
    const at = out.indexOf(token);
    if (at >= 0) out = out.slice(0, at) + String(value) + out.slice(at + token.length);
  }
  return out;
}

/** "$" and the amount with 4 decimals from 1 up, else 6; a point and no grouping, whatever the locale. */
export function formatUsdPrecise(usd: number): string {
  return "$" + usd.toFixed(Math.abs(usd) >= 1 ? 4 : 6);
}

/** The locale of number formats: "nb-NO" for Norwegian, else "en-US". */
export const numberLocale = (language: string): string => (language === "nb" ? "nb-NO" : "en-US");

export type ImpactUnit = "kWh" | "kg" | "L" | "h" | "m²";

const BANDS: Record<ImpactUnit, readonly (readonly [number, string, number])[]> = {
  kWh: [
    [0.1, "kWh", 1],
    [0.001, "Wh", 1e3],
    [0.000001, "mWh", 1e6],
    [0, "µWh", 1e9],
  ],
  kg: [
    [1, "kg", 1],
    [0.001, "g", 1e3],
    [0.000001, "mg", 1e6],
    [0, "µg", 1e9],
  ],
  L: [
    [1, "L", 1],
    [0.001, "mL", 1e3],
    [0, "µL", 1e6],
  ],
  h: [
    [1, "t", 1],
    [1 / 60, "min", 60],
    [1 / 3600, "s", 3600],
    [0, "ms", 3_600_000],
  ],
  "m²": [
    [1, "m²", 1],
    [0.0001, "cm²", 1e4],
    [0.000001, "mm²", 1e6],
    [0, "µm²", 1e12],
  ],
};

/** An environmental figure in the unit its magnitude calls for: 0.05 kWh → {value "50.0", unit "Wh"}. */
export function formatImpactValue(value: number, baseUnit: ImpactUnit): { value: string; unit: string } {
  if (!Number.isFinite(value) || value === 0) return { value: "0", unit: baseUnit };
  const abs = Math.abs(value);
  const bands = BANDS[baseUnit];
  const [, unit, factor] = bands.find(([min]) => abs >= min) ?? bands[bands.length - 1];
  const scaled = value * factor;
  const a = Math.abs(scaled);
  return { value: scaled.toFixed(a >= 100 ? 0 : a >= 10 ? 1 : 2), unit };
}

/** A token count in short form: 999, 1,2K, 2,5M, 3,0B (a decimal comma in both languages). */
export function formatCompactNumber(n: number): string {
  if (!Number.isFinite(n)) return "0";
  const abs = Math.abs(n);
  if (abs < 1000) return String(Math.round(n));
  const [div, suffix] = abs < 1e6 ? [1e3, "K"] : abs < 1e9 ? [1e6, "M"] : [1e9, "B"];
  return (n / div).toFixed(1).replace(".", ",") + suffix;
}
