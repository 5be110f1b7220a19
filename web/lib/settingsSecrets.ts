// The secrets of the settings in the credential store: the gateway key and each provider's key
// (with the account it was stored for). They fill the settings store at start-up, and every change
// the store records for them is written back.
import { errorText } from "./bridge";
import { currentSubject } from "./authService";
import {
  CREDENTIALS,
  deleteCredential,
  getCredentialOrEmpty,
  PROVIDER_KEY_PREFIX,
  storeCredential,
} from "./credentials";
import { followSettingsChanges, isRecord, useSettingsStore, type ProviderKeyEntry } from "@/store/settingsStore";

// Providers whose key is in the credential store, besides the two that are always read back.
const PROVIDER_INDEX_KEY = "vhx_provider_key_ids";
const ALWAYS_READ = ["anthropic", "openai"];

/** The credential name of a provider's key: "PROVIDER_API_KEY_" and the provider in capitals. */
export function providerCredentialName(provider: string): string | null {
  return provider ? PROVIDER_KEY_PREFIX + provider.toUpperCase() : null;
}

/** The credential text of a provider key: {k, a} and, when known, the account it belongs to as u. */
export function encodeProviderKeyCredential(key: string, active: boolean, subject?: string | null): string {
  if (key === "") return "";
  return JSON.stringify(subject ? { k: key, a: active, u: subject } : { k: key, a: active });
}

export function decodeProviderKeyCredential(text: string): { key: string; active: boolean; subject?: string } {
  if (text === "") return { key: "", active: true };
  if (text.startsWith("{")) {
    try {
      const v: unknown = JSON.parse(text);
      const o = isRecord(v) ? v : {};
      const out: { key: string; active: boolean; subject?: string } = {
        key: typeof o.k === "string" ? o.k : "",
        active: typeof o.a === "boolean" ? o.a : true,
      };
      if (typeof o.u === "string" && o.u !== "") out.subject = o.u;
      return out;
    } catch {
      // the whole text is the key
    }
  }
  return { key: text, active: true };
}

function readProviderIndex(): string[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(PROVIDER_INDEX_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string" && p !== "") : [];
  } catch {
    return [];
  }
}

function updateProviderIndex(provider: string, present: boolean): void {
  const list = readProviderIndex().filter((p) => p !== provider);
  if (present) list.push(provider);
  try {
    localStorage.setItem(PROVIDER_INDEX_KEY, JSON.stringify(list));
  } catch (e) {
    console.warn("[settingsStore] could not record the providers with stored keys:", errorText(e));
  }
}

/** Stores a credential, or deletes it when the value is empty; failures are only logged. */
export async function persistCredential(name: string, value: string): Promise<void> {
  try {
    if (value === "") await deleteCredential(name);
    else await storeCredential(name, value);
  } catch (e) {
    console.error(`[credentials] Failed to persist ${name}:`, errorText(e));
  }
}

// The credential records the account it was written for: the entry's own, else the one signed in.
function persistProviderKey(provider: string, key: string, active: boolean, subject?: string): void {
  const name = providerCredentialName(provider);
  if (!name) return;
  updateProviderIndex(provider, key !== "");
  void (async () => {
    let owner: string | null = subject ?? null;
    if (owner === null && key !== "") {
      try {
        owner = await currentSubject();
      } catch {
        owner = null;
      }
    }
    await persistCredential(name, encodeProviderKeyCredential(key, active, owner));
  })();
}

/** Fills the gateway key and the provider keys from the credential store; never throws. */
export async function hydrateSecretsFromKeychain(): Promise<void> {
  try {
    const providers = [...ALWAYS_READ, ...readProviderIndex().filter((p) => !ALWAYS_READ.includes(p))];
    const [varnApiKey, ...values] = await Promise.all([
      getCredentialOrEmpty(CREDENTIALS.gatewayKey),
      ...providers.map((p) => getCredentialOrEmpty(providerCredentialName(p) as string)),
    ]);
    const providerKeys: ProviderKeyEntry[] = [];
    providers.forEach((provider, i) => {
      const { key, active, subject } = decodeProviderKeyCredential(values[i]);
      if (key) providerKeys.push(subject ? { provider, key, active, subject } : { provider, key, active });
    });
    useSettingsStore.setState({ varnApiKey, providerKeys });
  } catch (e) {
    console.error("[settingsStore] Failed to hydrate secrets from keychain:", e);
  }
}

/**
 * Writes the credentials of each change the settings store records: the gateway key, and a
 * provider's key with its active state and owner. Answers the function that stops it.
 */
export function followSecretSettings(): () => void {
  const stops = [
    followSettingsChanges("gatewayKey", ({ key }) => void persistCredential(CREDENTIALS.gatewayKey, key)),
    followSettingsChanges("providerKey", ({ provider, credential }) => {
      if (credential) persistProviderKey(provider, credential.key, credential.active, credential.subject);
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
