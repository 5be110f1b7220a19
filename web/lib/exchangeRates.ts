// Refreshes the USD-to-NOK rate of the settings store from the web API; every failure is silent.
import { httpRequest } from "./http";
import { isRecord, parseJson } from "./webRead";
import { getWebApiBase, useSettingsStore } from "@/store/settingsStore";

export async function fetchExchangeRates(): Promise<void> {
  try {
    const res = await httpRequest(getWebApiBase() + "/api/exchange-rates", { headers: { Accept: "application/json" } });
    if (res.status !== 200) return;
    const body = parseJson(res.body);
    if (!isRecord(body) || !Array.isArray(body.rates)) return;
    const hit = body.rates.find(
      (r) => isRecord(r) && r.from === "USD" && r.to === "NOK" && typeof r.rate === "number",
    ) as { rate: number } | undefined;
    if (hit && hit.rate > 0) useSettingsStore.getState().setUsdToNokRate(hit.rate);
  } catch {
    // the rate stays as it was
  }
}
