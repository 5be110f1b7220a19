// The two purchase calls of the web API: a checkout session for an amount, and a refund of the
// purchased credit not yet spent. Both answer result records and never throw.
import { getAccessToken } from "@/lib/authService";
import { commands, errorText } from "@/lib/bridge";
import { getWebApiBase } from "@/store/settingsStore";

export type CheckoutResult =
  | { ok: true; url: string }
  | { ok: false; code: "unauthenticated" | "endpoint_missing" | "under_min" | "server" | "network"; message?: string };

export type RefundResult =
  | { ok: true; amountUsd: number; refundId: string }
  | {
      ok: false;
      code: "unauthenticated" | "endpoint_missing" | "expired" | "used" | "server" | "network";
      message?: string;
    };

// a server's refusal text is shown in the dialog: a page of HTML must not fill it
const MAX_REFUSAL = 300;

async function post(path: string, token: string, body: unknown) {
  return commands.httpRequest({
    url: getWebApiBase() + path,
    method: "POST",
    headers: { Authorization: "Bearer " + token, "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify(body),
  });
}

const firstText = (r: Record<string, unknown>, names: string[]): string => {
  for (const n of names) if (typeof r[n] === "string" && r[n] !== "") return r[n] as string;
  return "";
};

export async function createCheckout(amountUsd: number): Promise<CheckoutResult> {
  const token = await getAccessToken().catch(() => null);
  if (!token) return { ok: false, code: "unauthenticated" };
  try {
    const res = await post("/api/checkout/create", token, { amount_usd: amountUsd });
    if (res.status === 404) return { ok: false, code: "endpoint_missing" };
    if (res.status === 400) {
      const text = res.body.length > MAX_REFUSAL ? res.body.slice(0, MAX_REFUSAL) + "…" : res.body;
      return { ok: false, code: "under_min", message: text };
    }
    if (res.status < 200 || res.status > 299) return { ok: false, code: "server", message: "HTTP " + res.status };
    const body: unknown = JSON.parse(res.body);
    if (body === null) throw new Error("null response body");
    const url = firstText(typeof body === "object" ? (body as Record<string, unknown>) : {}, [
      "url",
      "Url",
      "session_url",
      "SessionUrl",
    ]);
    if (!url) return { ok: false, code: "server", message: "no url in response" };
    return { ok: true, url };
  } catch (e) {
    return { ok: false, code: "network", message: errorText(e) };
  }
}

export async function requestRefund(amountUsd?: number): Promise<RefundResult> {
  const token = await getAccessToken().catch(() => null);
  if (!token) return { ok: false, code: "unauthenticated" };
  try {
    const res = await post("/api/refund/request", token, amountUsd === undefined ? {} : { amount_usd: amountUsd });
    if (res.status === 404) return { ok: false, code: "endpoint_missing" };
    if (res.status === 410) return { ok: false, code: "expired" };
    if (res.status === 409) return { ok: false, code: "used" };
    if (res.status < 200 || res.status > 299) return { ok: false, code: "server", message: "HTTP " + res.status };
    // every 2xx is an accepted refund: a body without JSON only lacks the figures
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = JSON.parse(res.body);
      if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed))
        body = parsed as Record<string, unknown>;
    } catch {
      body = {};
    }
    const amount = [body.amount_usd, body.AmountUsd].find((v) => typeof v === "number" && Number.isFinite(v));
    return {
      ok: true,
      amountUsd: (amount as number | undefined) ?? amountUsd ?? 0,
      refundId: firstText(body, ["refund_id", "RefundId"]),
    };
  } catch (e) {
    return { ok: false, code: "network", message: errorText(e) };
  }
}
