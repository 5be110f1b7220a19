// The provider keys on the web API: listing, creating, changing, deleting and testing them, the
// merge of the web API's list with the local keys, and the mirror of each local change.
import { currentSubject, getAccessToken } from "./authService";
import { errorText, type HttpResult } from "./bridge";
import { httpRequest } from "./http";
import {
  followSettingsChanges,
  getWebApiBase,
  isRecord,
  useSettingsStore,
  type ProviderKeyEntry,
} from "@/store/settingsStore";

const keyPrefix = (key: string) => key.slice(0, 8) + "…";

/** One provider key as the web API reports it (the secret itself never comes back). */
export interface RemoteProviderKey {
  provider: string;
  keyPrefix: string;
  active: boolean;
  lastTestedAt: string | null;
  lastTestStatus: string | null;
  balanceUsd: number | null;
  balanceCheckedAt: string | null;
  balanceStatus: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ProviderKeyTestResult {
  ok: boolean;
  status: number;
  message: string;
  testedAt: string;
}

function member(o: Record<string, unknown>, camel: string): unknown {
  const pascal = camel[0].toUpperCase() + camel.slice(1);
  return o[camel] !== undefined && o[camel] !== null ? o[camel] : o[pascal];
}

const textOr = <T>(v: unknown, fallback: T): string | T => (typeof v === "string" ? v : fallback);

export function normalizeRemoteProviderKey(raw: unknown): RemoteProviderKey {
  const o = isRecord(raw) ? raw : {};
  const balance = member(o, "balanceUsd");
  const n = balance === undefined || balance === null ? null : Number(balance);
  const active = member(o, "active");
  return {
    provider: textOr(member(o, "provider"), ""),
    keyPrefix: textOr(member(o, "keyPrefix"), ""),
    active: typeof active === "boolean" ? active : false,
    lastTestedAt: textOr(member(o, "lastTestedAt"), null),
    lastTestStatus: textOr(member(o, "lastTestStatus"), null),
    balanceUsd: n !== null && Number.isFinite(n) ? n : null,
    balanceCheckedAt: textOr(member(o, "balanceCheckedAt"), null),
    balanceStatus: textOr(member(o, "balanceStatus"), null),
    createdAt: textOr(member(o, "createdAt"), ""),
    updatedAt: textOr(member(o, "updatedAt"), ""),
  };
}

async function authorizedJsonRequest(path: string, method: string, body?: unknown): Promise<HttpResult | null> {
  const token = await getAccessToken();
  if (!token) return null;
  const headers: Record<string, string> = { Authorization: "Bearer " + token, Accept: "application/json" };
  const payload = body !== undefined ? body : ["POST", "PUT", "PATCH"].includes(method) ? {} : undefined;
  if (payload !== undefined) headers["Content-Type"] = "application/json";
  return httpRequest(getWebApiBase() + path, {
    method,
    headers,
    body: payload === undefined ? null : JSON.stringify(payload),
  });
}

// The answer's parsed body on a 2xx status, else undefined; no token or a failed request too.
async function jsonCall(path: string, method: string, body?: unknown): Promise<unknown> {
  try {
    const res = await authorizedJsonRequest(path, method, body);
    if (!res || res.status < 200 || res.status > 299) return undefined;
    return JSON.parse(res.body);
  } catch {
    return undefined;
  }
}

const keyPath = (provider: string) => "/api/me/provider-keys/" + encodeURIComponent(provider);

export async function listRemoteProviderKeys(): Promise<RemoteProviderKey[] | null> {
  const body = await jsonCall("/api/me/provider-keys", "GET");
  if (!isRecord(body)) return null;
  const keys = Array.isArray(body.keys) ? body.keys : Array.isArray(body.Keys) ? body.Keys : [];
  return keys.map(normalizeRemoteProviderKey);
}

export async function createRemoteProviderKey(provider: string, key: string): Promise<RemoteProviderKey | null> {
  const body = await jsonCall("/api/me/provider-keys", "POST", { provider, key });
  return body === undefined ? null : normalizeRemoteProviderKey(body);
}

export async function updateRemoteProviderKey(
  provider: string,
  change: { key?: string; active?: boolean },
): Promise<RemoteProviderKey | null> {
  const body = await jsonCall(keyPath(provider), "PUT", change);
  return body === undefined ? null : normalizeRemoteProviderKey(body);
}

export async function deleteRemoteProviderKey(provider: string): Promise<boolean> {
  try {
    const res = await authorizedJsonRequest(keyPath(provider), "DELETE");
    return res !== null && res.status >= 200 && res.status <= 299;
  } catch {
    return false;
  }
}

export async function testRemoteProviderKey(provider: string): Promise<ProviderKeyTestResult | null> {
  let res: HttpResult | null;
  try {
    res = await authorizedJsonRequest(keyPath(provider) + "/test", "POST", {});
  } catch {
    return null;
  }
  if (!res) return null;
  const good = res.status >= 200 && res.status <= 299;
  try {
    const parsed: unknown = JSON.parse(res.body);
    const o = isRecord(parsed) ? parsed : {};
    const status = Number(o.status);
    return {
      ok: typeof o.ok === "boolean" ? o.ok : false,
      status: o.status !== undefined && o.status !== null && Number.isFinite(status) ? status : res.status,
      message: typeof o.message === "string" ? o.message : "",
      testedAt: typeof o.testedAt === "string" ? o.testedAt : new Date().toISOString(),
    };
  } catch {
    return {
      ok: good,
      status: res.status,
      message: good ? "OK" : "HTTP " + res.status,
      testedAt: new Date().toISOString(),
    };
  }
}

/**
 * Merges the web API's provider keys with the local ones: a remote key takes the local key of its
 * provider, and a local key the web API lacks is uploaded, both only when the local key belongs to
 * the account signed in now. Answers false when the list could not be read.
 */
export async function syncProviderKeysFromKQ1(): Promise<boolean> {
  const remote = await listRemoteProviderKeys();
  if (remote === null) return false;
  let subject: string | null = null;
  try {
    subject = await currentSubject();
  } catch {
    subject = null;
  }
  const ours = (e: ProviderKeyEntry) => e.subject === undefined || e.subject === subject;
  const local = useSettingsStore.getState().providerKeys;
  const listed = new Set(remote.map((r) => r.provider));
  const next: ProviderKeyEntry[] = remote.map((r) => {
    const mine = local.find((e) => e.provider === r.provider && ours(e));
    const entry: ProviderKeyEntry = {
      provider: r.provider,
      key: mine?.key ?? "",
      active: r.active,
      keyPrefix: r.keyPrefix,
      lastTestedAt: r.lastTestedAt,
      lastTestStatus: r.lastTestStatus,
      syncedFromRemote: true,
    };
    if (mine?.key && mine.subject !== undefined) entry.subject = mine.subject;
    return entry;
  });
  for (const e of local) {
    if (listed.has(e.provider) || e.key === "" || !ours(e)) continue;
    const created = await createRemoteProviderKey(e.provider, e.key);
    next.push({
      ...e,
      keyPrefix: created?.keyPrefix || keyPrefix(e.key),
      lastTestedAt: created?.lastTestedAt ?? null,
      lastTestStatus: created?.lastTestStatus ?? null,
      syncedFromRemote: created !== null,
    });
  }
  useSettingsStore.setState({ providerKeys: next });
  return true;
}

// Web-API mirrors of the provider-key actions; their functions absorb every failure.
function mirror(work: () => Promise<unknown>): void {
  work().catch((e) => console.warn("[settingsStore] provider-key sync failed:", errorText(e)));
}

/**
 * Tells the web API of each provider-key change the settings store records (an added key is
 * created, or changed when the web API has it already). Answers the function that stops it.
 */
export function followProviderKeyChanges(): () => void {
  return followSettingsChanges("providerKey", ({ provider, remote }) => {
    if (remote === null) return;
    if (remote.op === "add")
      mirror(async () => {
        if (!(await createRemoteProviderKey(provider, remote.key)))
          await updateRemoteProviderKey(provider, { key: remote.key, active: true });
      });
    else if (remote.op === "update") mirror(() => updateRemoteProviderKey(provider, remote.change));
    else mirror(() => deleteRemoteProviderKey(provider));
  });
}
