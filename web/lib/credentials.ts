// The one road to secrets: the operating system's credential store through the native commands.
// Values longer than the store takes are kept AES-GCM-encrypted in local storage, with a marker in
// the credential store and the encryption key itself in the credential store.
// Nothing here logs a value: only credential names and error texts.
import { commands, errorText } from "./bridge";

/** The names under which the program keeps its secrets in the credential store. */
export const CREDENTIALS = {
  gatewayKey: "VARN_API_KEY",
  accessToken: "AUTH_TOKEN",
  refreshToken: "REFRESH_TOKEN",
  idToken: "ID_TOKEN",
  encryptionKey: "CREDENTIAL_ENC_KEY",
  databaseKey: "SQLITE_DB_KEY",
} as const;

/** A provider's key is kept under this prefix and the provider in capitals ("PROVIDER_API_KEY_OPENAI"). */
export const PROVIDER_KEY_PREFIX = "PROVIDER_API_KEY_";

const NAMES: ReadonlySet<string> = new Set(Object.values(CREDENTIALS));

/** True for every name that is kept in the credential store: the fixed names and every provider's key. */
export function isCredentialName(name: string): boolean {
  return NAMES.has(name) || (name.startsWith(PROVIDER_KEY_PREFIX) && name.length > PROVIDER_KEY_PREFIX.length);
}

const MAX_PLAIN_LENGTH = 1200;
const MARKER = "__ENCRYPTED_IN_LS__";
const LOCAL_PREFIX = "vhx_enc_";
const ENCRYPTION_KEY_NAME = CREDENTIALS.encryptionKey;
const DB_KEY_NAME = CREDENTIALS.databaseKey;

function randomHex(bytes: number): string {
  const b = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
}

function hexToBytes(hex: string): Uint8Array<ArrayBuffer> {
  if (!/^(?:[0-9a-fA-F]{2})+$/.test(hex)) throw new Error("the encryption key is not hexadecimal");
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = Number.parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return out;
}

function toBase64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

// The key's digits as the credential store holds them; created when there are none. When two
// windows create it at the same moment the later write wins, so the store is read again after
// writing and its value is the one used.
async function encryptionKeyDigits(): Promise<string> {
  const existing = await commands.getCredential(ENCRYPTION_KEY_NAME);
  if (existing) return existing;
  const fresh = randomHex(32);
  await commands.storeCredential(ENCRYPTION_KEY_NAME, fresh);
  return (await commands.getCredential(ENCRYPTION_KEY_NAME)) || fresh;
}

function importKey(digits: string): Promise<CryptoKey> {
  return crypto.subtle.importKey("raw", hexToBytes(digits), { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

async function encryptCredentialValue(value: string, key: CryptoKey): Promise<string> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, new TextEncoder().encode(value)),
  );
  const out = new Uint8Array(iv.length + sealed.length);
  out.set(iv, 0);
  out.set(sealed, iv.length);
  return toBase64(out);
}

async function decryptCredentialValue(text: string, key: CryptoKey): Promise<string> {
  const bytes = fromBase64(text);
  if (bytes.length < 12) throw new Error("the stored value is too short");
  const plain = await crypto.subtle.decrypt({ name: "AES-GCM", iv: bytes.subarray(0, 12) }, key, bytes.subarray(12));
  return new TextDecoder("utf-8", { fatal: true }).decode(plain);
}

/** Stores a secret; throws when the credential store refuses it. */
export async function storeCredential(name: string, value: string): Promise<void> {
  const localKey = LOCAL_PREFIX + name;
  if (value.length <= MAX_PLAIN_LENGTH) {
    await commands.storeCredential(name, value);
    localStorage.removeItem(localKey);
    return;
  }

  let digits = await encryptionKeyDigits();
  localStorage.setItem(localKey, await encryptCredentialValue(value, await importKey(digits)));
  // Another window may have replaced a key it created at the same moment: seal again with what the
  // store holds now, so the value stays readable.
  for (let i = 0; i < 3; i++) {
    const held = await commands.getCredential(ENCRYPTION_KEY_NAME);
    if (!held || held === digits) break;
    digits = held;
    localStorage.setItem(localKey, await encryptCredentialValue(value, await importKey(digits)));
  }

  try {
    await commands.storeCredential(name, MARKER);
  } catch (e) {
    console.warn(
      `[credentials] keychain marker write failed for "${name}" — user may be logged out on next read:`,
      errorText(e),
    );
    // An older short value left in the store would be read in place of the new one: remove it so
    // reads fall through to the encrypted copy. If that fails too, the new value is not stored.
    await commands.deleteCredential(name);
  }
}

/** The secret, or null when there is none or it cannot be decrypted; throws when the store fails. */
export async function getCredential(name: string): Promise<string | null> {
  const entry = await commands.getCredential(name);
  if (entry !== null && entry !== MARKER) return entry;
  const sealed = localStorage.getItem(LOCAL_PREFIX + name);
  if (sealed === null) return null;
  const digits = await encryptionKeyDigits();
  try {
    return await decryptCredentialValue(sealed, await importKey(digits));
  } catch (e) {
    console.warn(`[credentials] Failed to decrypt ${name}:`, errorText(e));
    return null;
  }
}

/** The secret, or the empty text on absence or any failure. */
export async function getCredentialOrEmpty(name: string): Promise<string> {
  try {
    return (await getCredential(name)) ?? "";
  } catch {
    return "";
  }
}

/** Deletes the credential-store entry and the encrypted copy; throws when the store fails. */
export async function deleteCredential(name: string): Promise<void> {
  await commands.deleteCredential(name);
  localStorage.removeItem(LOCAL_PREFIX + name);
}

/** The database key, created once (its value is not used: the database file is not encrypted). */
export async function ensureSqliteDbKey(): Promise<string> {
  const existing = await getCredentialOrEmpty(DB_KEY_NAME);
  if (existing) return existing;
  const fresh = randomHex(32);
  await commands.storeCredential(DB_KEY_NAME, fresh);
  return fresh;
}

export const credentials = {
  storeCredential,
  getCredential,
  getCredentialOrEmpty,
  deleteCredential,
  ensureSqliteDbKey,
};
