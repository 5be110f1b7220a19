// The credential wrapper over a credential store with the native commands' semantics: short and
// long values, the marker failure, two windows creating the encryption key, and no secret in logs.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  deleteCredential,
  ensureSqliteDbKey,
  getCredential,
  getCredentialOrEmpty,
  storeCredential,
} from "@/lib/credentials";
import { createCredentialStore, createTestBridge, inWindow, installBridge, type TestBridge } from "./bridge";
import { captureConsole, tempDataDir } from "./helpers";

const MARKER = "__ENCRYPTED_IN_LS__";
const secrets: string[] = [];
const secret = (length: number, seed = "s") => {
  const v = (seed + "-" + Math.random().toString(36).slice(2)).repeat(Math.ceil(length / 8) + 1).slice(0, length);
  secrets.push(v);
  return v;
};

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;
let log: ReturnType<typeof captureConsole>;

beforeEach(() => {
  localStorage.clear();
  data = tempDataDir();
  bridge = createTestBridge({ dataDir: data.dir });
  installBridge(bridge);
  log = captureConsole();
});

afterEach(async () => {
  log.restore();
  // nothing secret ever reaches a log line
  for (const line of log.lines) for (const s of secrets) expect(line.includes(s.slice(0, 24)), line).toBe(false);
  secrets.length = 0;
  await bridge.close();
  installBridge(undefined);
  data.remove();
});

const store = () => bridge.credentials.entries;

describe("short and long values", () => {
  it.each([
    ["1,200 characters", 1200, "plain"],
    ["1,201 characters", 1201, "encrypted"],
    ["600 emoji (1,200 UTF-16 units)", -600, "plain"],
    ["601 emoji", -601, "encrypted"],
  ])("%s is kept %s", async (_label, n, where) => {
    const value = n > 0 ? secret(n) : "😀".repeat(-n);
    secrets.push(value);
    await storeCredential("AUTH_TOKEN", value);
    if (where === "plain") {
      expect(store().get("AUTH_TOKEN")).toBe(value);
      expect(localStorage.getItem("vhx_enc_AUTH_TOKEN")).toBeNull();
    } else {
      expect(store().get("AUTH_TOKEN")).toBe(MARKER);
      const sealed = localStorage.getItem("vhx_enc_AUTH_TOKEN") as string;
      expect(sealed).toMatch(/^[A-Za-z0-9+/]+=*$/);
      expect(sealed).not.toContain(value.slice(0, 16));
      expect(store().get("CREDENTIAL_ENC_KEY")).toMatch(/^[0-9a-f]{64}$/);
    }
    expect(await getCredential("AUTH_TOKEN")).toBe(value);
  });

  it("a short value after a long one removes the ciphertext; a long one after a short one leaves the marker", async () => {
    const long = secret(5000);
    await storeCredential("ID_TOKEN", long);
    const short = secret(40);
    await storeCredential("ID_TOKEN", short);
    expect(localStorage.getItem("vhx_enc_ID_TOKEN")).toBeNull();
    expect(await getCredential("ID_TOKEN")).toBe(short);
    await storeCredential("ID_TOKEN", long);
    expect(store().get("ID_TOKEN")).toBe(MARKER);
    expect(await getCredential("ID_TOKEN")).toBe(long);
  });

  it("reads: marker without ciphertext is null, ciphertext without entry is its value, absent is null", async () => {
    const long = secret(3000);
    await storeCredential("REFRESH_TOKEN", long);
    store().delete("REFRESH_TOKEN");
    expect(await getCredential("REFRESH_TOKEN")).toBe(long);
    store().set("REFRESH_TOKEN", MARKER);
    localStorage.removeItem("vhx_enc_REFRESH_TOKEN");
    expect(await getCredential("REFRESH_TOKEN")).toBeNull();
    expect(await getCredential("NEVER_STORED")).toBeNull();
  });

  it("a ciphertext changed by one character reads as null with the decryption warning", async () => {
    await storeCredential("AUTH_TOKEN", secret(2000));
    const sealed = localStorage.getItem("vhx_enc_AUTH_TOKEN") as string;
    const i = 40;
    localStorage.setItem(
      "vhx_enc_AUTH_TOKEN",
      sealed.slice(0, i) + (sealed[i] === "A" ? "B" : "A") + sealed.slice(i + 1),
    );
    expect(await getCredential("AUTH_TOKEN")).toBeNull();
    expect(log.lines.some((l) => l.startsWith("[credentials] Failed to decrypt AUTH_TOKEN:"))).toBe(true);
  });

  it("a lost encryption key makes long values read as null and a new key is made at the next use", async () => {
    await storeCredential("AUTH_TOKEN", secret(2000));
    const oldKey = store().get("CREDENTIAL_ENC_KEY");
    store().delete("CREDENTIAL_ENC_KEY");
    expect(await getCredential("AUTH_TOKEN")).toBeNull();
    expect(store().get("CREDENTIAL_ENC_KEY")).toMatch(/^[0-9a-f]{64}$/);
    expect(store().get("CREDENTIAL_ENC_KEY")).not.toBe(oldKey);
  });

  it("delete removes the entry and the ciphertext; a failing delete keeps the ciphertext and throws", async () => {
    await storeCredential("AUTH_TOKEN", secret(2000));
    bridge.credentials.failWhen((op) => (op === "delete" ? "keyring locked" : undefined));
    await expect(deleteCredential("AUTH_TOKEN")).rejects.toBe("Failed to delete credential: keyring locked");
    expect(localStorage.getItem("vhx_enc_AUTH_TOKEN")).not.toBeNull();
    bridge.credentials.failWhen(null);
    await deleteCredential("AUTH_TOKEN");
    expect(store().has("AUTH_TOKEN")).toBe(false);
    expect(localStorage.getItem("vhx_enc_AUTH_TOKEN")).toBeNull();
    await deleteCredential("AUTH_TOKEN"); // absent: no error
  });

  it("a failing native read propagates from getCredential and is absorbed by getCredentialOrEmpty", async () => {
    await storeCredential("VARN_API_KEY", secret(30));
    bridge.credentials.failWhen((op) => (op === "get" ? "no keyring" : undefined));
    await expect(getCredential("VARN_API_KEY")).rejects.toBe("Failed to read credential: no keyring");
    expect(await getCredentialOrEmpty("VARN_API_KEY")).toBe("");
  });
});

describe("the marker write fails after a long value was stored", () => {
  function failMarkerWrites(alsoDelete: boolean) {
    // the long value itself goes to local storage: the only store of the name is the marker
    bridge.credentials.failWhen((op, key) => {
      if (key !== "AUTH_TOKEN") return undefined;
      if (op === "store") return "entry too large";
      if (op === "delete" && alsoDelete) return "keyring locked";
      return undefined;
    });
  }

  it("removes the older short entry, so the new value is what is read", async () => {
    const old = secret(50, "old");
    await storeCredential("AUTH_TOKEN", old);
    failMarkerWrites(false);
    const fresh = secret(4000, "new");
    await storeCredential("AUTH_TOKEN", fresh);
    expect(
      log.lines.some((l) =>
        l.startsWith(
          '[credentials] keychain marker write failed for "AUTH_TOKEN" — user may be logged out on next read:',
        ),
      ),
    ).toBe(true);
    expect(store().has("AUTH_TOKEN")).toBe(false);
    bridge.credentials.failWhen(null);
    expect(await getCredential("AUTH_TOKEN")).toBe(fresh);
  });

  it("fails when the older entry cannot be removed either", async () => {
    await storeCredential("AUTH_TOKEN", secret(50, "old"));
    failMarkerWrites(true);
    await expect(storeCredential("AUTH_TOKEN", secret(4000, "new"))).rejects.toBe(
      "Failed to delete credential: keyring locked",
    );
  });
});

describe("two windows", () => {
  it("creating the encryption key at the same moment leaves every value readable", async () => {
    const credentials = createCredentialStore();
    const main = createTestBridge({ dataDir: data.dir, credentials });
    const quick = createTestBridge({ dataDir: data.dir, credentials, label: "quickchat", program: main.program });
    try {
      const a = secret(3000, "a");
      const b = secret(3000, "b");
      await Promise.all([
        inWindow(main, () => storeCredential("AUTH_TOKEN", a)),
        inWindow(quick, () => storeCredential("ID_TOKEN", b)),
      ]);
      // both created a key; one write won
      expect(credentials.calls.filter(([op, k]) => op === "store" && k === "CREDENTIAL_ENC_KEY")).toHaveLength(2);
      expect(await inWindow(quick, () => getCredential("AUTH_TOKEN"))).toBe(a);
      expect(await inWindow(main, () => getCredential("ID_TOKEN"))).toBe(b);
    } finally {
      await main.close();
      await quick.close();
    }
  });
});

describe("the database key", () => {
  it("is made once: 64 lower-case hexadecimal digits, the same on every later call", async () => {
    const first = await ensureSqliteDbKey();
    secrets.push(first);
    expect(first).toMatch(/^[0-9a-f]{64}$/);
    expect(await ensureSqliteDbKey()).toBe(first);
    expect(bridge.credentials.calls.filter(([op]) => op === "store")).toEqual([["store", "SQLITE_DB_KEY"]]);
  });
});
