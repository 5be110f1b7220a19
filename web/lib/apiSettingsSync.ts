// Keeps the account's settings on the web API and the settings store in step: the account record
// "/api/me" is pulled at start and on focus, and the settings the user changes are pushed back
// through the outbox.
import { errorText } from "./bridge";
import { currentSubject, getAccessToken } from "./authService";
import { getDb } from "./db";
import { httpRequest } from "./http";
import { MAX_ATTEMPTS, sendOrEnqueue } from "./outbox";
import {
  followSettingsChanges,
  getWebApiBase,
  useSettingsStore,
  type AgentApplicationStatus,
  type ApiMode,
  type Currency,
  type Language,
  type Theme,
} from "@/store/settingsStore";

const QUIET_MS = 30_000;

let lastPullMs = 0;

type Fields = "apiMode" | "useProxy" | "theme" | "culture" | "currency";

// The account fields that a pending outbox row is still to send: a pull must not put back the
// value the web API holds until then.
async function fieldsHeldByOutbox(): Promise<Set<Fields>> {
  const held = new Set<Fields>();
  try {
    const db = await getDb();
    const subject = await currentSubject();
    const rows = await db.select<{ kind: string; body: string | null }>(
      `SELECT kind, body FROM outbox WHERE attempts < $1 AND kind IN ('api-settings', 'theme', 'language', 'currency')
       AND (user_id IS NULL OR user_id = $2)`,
      [MAX_ATTEMPTS, subject],
    );
    for (const row of rows) {
      let body: unknown;
      try {
        body = JSON.parse(row.body ?? "null");
      } catch {
        continue;
      }
      if (typeof body !== "object" || body === null || Array.isArray(body)) continue;
      const members = Object.keys(body);
      if (row.kind === "api-settings") {
        if (members.includes("apiMode")) held.add("apiMode");
        if (members.includes("useProxy")) held.add("useProxy");
      } else if (row.kind === "theme" && members.includes("theme")) held.add("theme");
      else if (row.kind === "language" && members.includes("culture")) held.add("culture");
      else if (row.kind === "currency" && members.includes("currency")) held.add("currency");
    }
  } catch (e) {
    console.warn("[apiSettingsSync] reading the pending account writes failed:", errorText(e));
  }
  return held;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

function applyAccount(me: Record<string, unknown>, held: Set<Fields>): void {
  const store = useSettingsStore;
  const s = () => store.getState();

  if (
    (me.apiMode === "varn-credits" || me.apiMode === "own-key") &&
    !held.has("apiMode") &&
    me.apiMode !== s().apiMode
  ) {
    s().setApiMode(me.apiMode as ApiMode);
    // the allowed models depend on the API mode; the model store reloads them once it exists
  }
  if (typeof me.useProxy === "boolean" && !held.has("useProxy") && me.useProxy !== s().useProxy)
    s().setUseProxy(me.useProxy);

  if (
    (me.preferredTheme === "dark" || me.preferredTheme === "light") &&
    !held.has("theme") &&
    me.preferredTheme !== s().theme
  )
    store.setState({ theme: me.preferredTheme as Theme });

  const culture = me.preferredCulture;
  const language: Language | null =
    culture === "nb-NO" || culture === "nb" ? "nb" : culture === "en-US" || culture === "en" ? "en" : null;
  if (language && !held.has("culture") && language !== s().language) s().setLanguage(language);

  const pc = me.preferredCurrency;
  let currency: Currency | null = null;
  if (pc === undefined || pc === null) currency = "auto";
  else if (typeof pc === "string") {
    const up = pc.toUpperCase();
    currency = up === "USD" ? "usd" : up === "NOK" ? "nok" : "auto";
  }
  if (currency && !held.has("currency") && currency !== s().currency) s().setCurrency(currency);

  const isAgent = me.isAgent === true;
  const code = typeof me.ownAgentCode === "string" && me.ownAgentCode !== "" ? me.ownAgentCode : null;
  const st = me.agentApplicationStatus;
  const status: AgentApplicationStatus = st === "pending" || st === "approved" || st === "rejected" ? st : "none";
  if (isAgent !== s().isAgent || code !== s().ownAgentCode || status !== s().agentApplicationStatus)
    s().setAgentStatus(isAgent, code, status);

  if (typeof me.credits === "object" && me.credits !== null) {
    const c = me.credits as Record<string, unknown>;
    if (finite(c.balance) && c.balance !== s().creditBalance) s().setCreditBalance(c.balance);
    if (finite(c.usdToNokRate) && c.usdToNokRate > 0) s().setUsdToNokRate(c.usdToNokRate);
    const bonus = finite(c.bonusRemainingUsd) ? c.bonusRemainingUsd : 0;
    const total = finite(c.totalAvailableUsd) ? c.totalAvailableUsd : typeof c.balance === "number" ? c.balance : 0;
    if (bonus !== s().bonusRemainingUsd || total !== s().totalAvailableUsd) s().setBonusAndTotalAvailable(bonus, total);
  }

  const pctRaw = me.enterpriseDiscountPct ?? me.enterprise_discount_pct;
  const pct = finite(pctRaw) && pctRaw > 0 ? pctRaw : null;
  const reason = text(me.enterpriseDiscountReason ?? me.enterprise_discount_reason);
  const setAt = text(me.enterpriseDiscountSetAt ?? me.enterprise_discount_set_at);
  if (
    pct !== s().enterpriseDiscountPct ||
    reason !== s().enterpriseDiscountReason ||
    setAt !== s().enterpriseDiscountSetAt
  )
    s().setEnterpriseDiscount(pct, reason, setAt);

  if (typeof me.email === "string" && me.email !== "" && me.email !== s().userEmail) s().setUserEmail(me.email);
  if (typeof me.name === "string" && me.name !== "" && me.name !== s().userName) s().setUserName(me.name);
}

/**
 * Pulls the account record into the settings store, unless a pull was answered less than 30 s ago
 * (`force` skips that test). Throws only when the access token cannot be read.
 */
export async function bootstrapApiSettings(force = false): Promise<void> {
  if (!force && Date.now() - lastPullMs < QUIET_MS) return;
  const token = await getAccessToken();
  if (!token) return;
  let res;
  try {
    res = await httpRequest(getWebApiBase() + "/api/me", {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
    });
  } catch (e) {
    console.warn("[apiSettingsSync] /api/me network error:", errorText(e));
    return;
  }
  lastPullMs = Date.now();
  if (res.status !== 200) {
    console.warn("[apiSettingsSync] /api/me returned " + res.status);
    return;
  }
  let me: unknown;
  try {
    me = JSON.parse(res.body);
  } catch {
    return;
  }
  if (typeof me !== "object" || me === null || Array.isArray(me)) return;
  applyAccount(me as Record<string, unknown>, await fieldsHeldByOutbox());
}

/** Pulls on every focus of the window (at most every 30 s); answers the function that stops it. */
export function installApiSettingsFocusSync(): () => void {
  const onFocus = () => {
    bootstrapApiSettings().catch((e) => console.warn("[apiSettingsSync] focus pull failed:", errorText(e)));
  };
  window.addEventListener("focus", onFocus);
  return () => window.removeEventListener("focus", onFocus);
}

async function push(endpoint: string, body: Record<string, unknown>, kind: string): Promise<void> {
  if (!(await getAccessToken())) return;
  await sendOrEnqueue({ endpoint, method: "PUT", body, kind, dedupeKey: kind });
}

export function pushApiSettings(body: { apiMode?: ApiMode; useProxy?: boolean }): Promise<void> {
  return push("/api/me/api-settings", body, "api-settings");
}

export function pushTheme(theme: Theme): Promise<void> {
  return push("/api/me/theme", { theme }, "theme");
}

export function pushLanguage(language: Language | string): Promise<void> {
  return push("/api/me/culture", { culture: language === "nb" ? "nb-NO" : "en-US" }, "language");
}

export function pushCurrency(currency: Currency | string): Promise<void> {
  return push(
    "/api/me/currency",
    { currency: currency === "auto" ? "AUTO" : currency === "usd" ? "USD" : "NOK" },
    "currency",
  );
}

/** Pushes the API mode or the proxy choice each time the user sets one. Answers the function that stops it. */
export function followApiSettingChanges(): () => void {
  return followSettingsChanges("apiSettings", ({ body }) => {
    pushApiSettings(body).catch((e) => console.warn("[settingsStore] pushApiSettings failed:", errorText(e)));
  });
}
