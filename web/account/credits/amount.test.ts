// The buy dialog's amount reading and warnings, and the balance rules of the dialog and the screen.
import { describe, expect, it } from "vitest";
import { balanceState, barPercent, checkAmount, dialogBalanceTone } from "./amount";

describe("the amount and its one warning", () => {
  const table: {
    custom: string;
    min?: number;
    preset?: number;
    amount: number | null;
    warning: string | null;
    ok: boolean;
  }[] = [
    { custom: "", preset: 5, amount: 5, warning: null, ok: true },
    { custom: "", preset: 5, min: 10, amount: 5, warning: "tooSmall", ok: false },
    { custom: "7,5", amount: 7.5, warning: null, ok: true },
    { custom: "1,000.5", amount: 1, warning: "tooSmall", ok: false },
    { custom: "12.5 usd", amount: 12.5, warning: null, ok: true },
    { custom: "abc", amount: null, warning: null, ok: false },
    { custom: "usd 12", amount: null, warning: null, ok: false },
    { custom: "0", amount: 0, warning: "nonPositive", ok: false },
    { custom: "-3", amount: -3, warning: "nonPositive", ok: false },
    { custom: "10000", amount: 10000, warning: null, ok: true },
    { custom: "10001", amount: 10001, warning: "tooLarge", ok: false },
    { custom: "  20  ", amount: 20, warning: null, ok: true },
    { custom: "12.345", amount: 12.345, warning: null, ok: true },
  ];
  it.each(table)("$custom (minimum $min) → $amount, $warning", (k) => {
    expect(checkAmount(k.preset ?? 10, k.custom, k.min ?? 5)).toEqual({
      amount: k.amount,
      warning: k.warning,
      submittable: k.ok,
    });
  });
  it("is never submittable while a request runs", () => {
    expect(checkAmount(10, "", 5, true).submittable).toBe(false);
  });
});

describe("balance rules", () => {
  const table: {
    b: number;
    c: number | null;
    w: number | null;
    tone: string;
    low?: boolean;
    state: string;
    bar: number;
  }[] = [
    { b: 5, c: null, w: null, tone: "normal", state: "ok", bar: 50 },
    { b: 0, c: null, w: null, tone: "normal", state: "ok", bar: 0 },
    { b: -0.2, c: null, w: null, tone: "normal", state: "critical", bar: 0 },
    { b: -0.2, c: null, w: null, tone: "danger", low: true, state: "critical", bar: 0 },
    { b: 3, c: 1, w: 5, tone: "warning", state: "low", bar: 30 },
    { b: 0.5, c: 1, w: 5, tone: "danger", state: "critical", bar: 5 },
    { b: 0, c: 1, w: 5, tone: "danger", state: "critical", bar: 0 },
    { b: 5, c: 1, w: 5, tone: "normal", state: "ok", bar: 50 },
    { b: 3, c: 1, w: null, tone: "normal", state: "ok", bar: 30 },
    { b: 50, c: null, w: null, tone: "normal", state: "ok", bar: 50 },
    { b: 100, c: null, w: null, tone: "normal", state: "ok", bar: 100 },
    { b: 100.5, c: null, w: null, tone: "normal", state: "ok", bar: 10.05 },
    { b: 500, c: null, w: null, tone: "normal", state: "ok", bar: 50 },
    { b: 5000, c: null, w: null, tone: "normal", state: "ok", bar: 100 },
  ];
  it.each(table)("balance $b with thresholds $c/$w", (k) => {
    expect(dialogBalanceTone(k.b, k.low ?? false, k.c, k.w)).toBe(k.tone);
    expect(balanceState(k.b, k.c, k.w)).toBe(k.state);
    expect(barPercent(k.b)).toBeCloseTo(k.bar, 6);
  });
});
