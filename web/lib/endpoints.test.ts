// The gateway endpoint a setting stands for: an empty setting (or one of blanks only) is the default.
import { describe, expect, it } from "vitest";
import { DEFAULT_VARN_ENDPOINT, gatewayEndpoint } from "./endpoints";

describe("the gateway endpoint of a setting", () => {
  it.each([
    ["", DEFAULT_VARN_ENDPOINT],
    ["   ", DEFAULT_VARN_ENDPOINT],
    [null, DEFAULT_VARN_ENDPOINT],
    [undefined, DEFAULT_VARN_ENDPOINT],
    [DEFAULT_VARN_ENDPOINT, DEFAULT_VARN_ENDPOINT],
    ["https://gw.example:8443", "https://gw.example:8443"],
    ["https://gw.example/v2", "https://gw.example/v2"],
  ])("%j stands for %s", (setting, endpoint) => {
    expect(gatewayEndpoint(setting)).toBe(endpoint);
  });
});
