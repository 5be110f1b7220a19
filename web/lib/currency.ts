// The display currency and money formatting. Amounts always use a point as decimal separator and
// no grouping, whatever the locale.
import { useMemo } from "react";
import { useSettingsStore, type Currency, type Language } from "@/store/settingsStore";

export interface CurrencyInfo {
  formatCostPrecise(usd: number): string;
  symbol: "kr" | "$";
  code: "NOK" | "USD";
  isNok: boolean;
}

/** The currency shown: the setting, or in automatic mode kroner for Norwegian, else dollars. */
export function effectiveCurrency(currency: Currency | string, language: Language | string): "usd" | "nok" {
  if (currency === "usd" || currency === "nok") return currency;
  return language === "nb" ? "nok" : "usd";
}

// toFixed ignores the locale: a point, no grouping, the minus sign in front
const fixed = (v: number) => v.toFixed(Math.abs(v) >= 1 ? 4 : 6);

export function currencyInfo(
  currency: Currency | string,
  language: Language | string,
  usdToNokRate: number,
): CurrencyInfo {
  const isNok = effectiveCurrency(currency, language) === "nok";
  return isNok
    ? { formatCostPrecise: (usd) => fixed(usd * usdToNokRate) + " kr", symbol: "kr", code: "NOK", isNok }
    : { formatCostPrecise: (usd) => "$" + fixed(usd), symbol: "$", code: "USD", isNok };
}

export function useCurrency(): CurrencyInfo {
  const language = useSettingsStore((s) => s.language);
  const currency = useSettingsStore((s) => s.currency);
  const rate = useSettingsStore((s) => s.usdToNokRate);
  return useMemo(() => currencyInfo(currency, language, rate), [currency, language, rate]);
}
