// The customer-type call: the request, its answers, and what a stored switch drops and reloads.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, WEB_BASE, type Client } from "@/test/client";

let c: Client;
const PUT_URL = WEB_BASE + "/api/me/customer-type";
const ALLOWED = WEB_BASE + "/api/me/allowed-models";
const json = (status: number, body: unknown) => ({ status, body: JSON.stringify(body), headers: {} });

beforeEach(() => {
  c = openClient();
  c.signIn("at-1");
});

afterEach(async () => {
  await c.close();
});

describe("setCustomerType", () => {
  it("a stored switch drops the cached lists and reloads the allowed models; true", async () => {
    c.web.on("PUT", PUT_URL, json(200, {}));
    c.web.on("GET", ALLOWED, json(200, { models: ["gpt-x"] }));
    const { setCustomerType, saveCustomerType } = await import("@/account/customerType");
    expect(saveCustomerType).toBe(setCustomerType);
    expect(await setCustomerType("api")).toBe(true);
    expect(c.web.requests("GET", ALLOWED).length).toBeGreaterThan(0);
  });

  it.each([
    ["no token", null, 200, false],
    ["a 409", "at-1", 409, false],
    ["a 204", "at-1", 204, true],
  ] as const)("%s → %s", async (_, token, status, want) => {
    if (token === null) c.bridge.credentials.entries.delete("AUTH_TOKEN");
    c.web.on("PUT", PUT_URL, json(status, ""));
    const { setCustomerType } = await import("@/account/customerType");
    expect(await setCustomerType("credit")).toBe(want);
    expect(c.web.requests("PUT", PUT_URL)).toHaveLength(token === null ? 0 : 1);
  });

  it("a failing reload after the switch is logged and does not change the answer", async () => {
    c.web.on("PUT", PUT_URL, json(200, {}));
    const { setCustomerType } = await import("@/account/customerType");
    const { useModelStore } = await import("@/store/modelStore");
    useModelStore.setState({
      loadAllowedModels: async () => {
        throw new Error("catalog gone");
      },
    });
    expect(await setCustomerType("api")).toBe(true);
    expect(c.log.lines).toContain("[customerType] cache invalidation/reload after switch failed: catalog gone");
  });
});
