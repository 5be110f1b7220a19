// The gateway tests' helpers against the lab gateway behind the bridge: figures read from the
// headers, formatting, the model choice, the credentials and one turn with its failures.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTimers, until } from "@/test/services";
import { GATEWAY_KEY, TOKEN, openLab, type LabRig } from "@/test/lab";

let rig: LabRig;
beforeEach(() => {
  rig = openLab();
});
afterEach(async () => {
  for (const line of rig.log.lines) {
    expect(line).not.toContain(TOKEN);
    expect(line).not.toContain(GATEWAY_KEY);
  }
  await rig.close();
});

const helpers = () => import("./helpers");
const GW = "https://api.orvek.example";

describe("figures from headers", () => {
  it.each([
    [" 12.5 USD", 12.5, 12],
    ["12.9", 12.9, 12],
    ["-3", -3, -3],
    ["", 0, 0],
    ["abc", 0, 0],
    ["Infinity", 0, 0],
    ["1e999", 0, 1],
    ["0.62x", 0.62, 0],
  ])("%j reads as %d and as the integer %d", async (text, n, i) => {
    const { num, intNum } = await helpers();
    expect(num(text)).toBe(n);
    expect(intNum(text)).toBe(i);
  });

  it("reads the older spelling when the first is absent or empty", async () => {
    const { parseVarnFigures } = await helpers();
    const v = parseVarnFigures({
      "x-varn-original-tokens": "",
      "x-varn-tokens-original": "120",
      "x-varn-tokens-compressed": "40",
      "x-varn-tokens-saved": "80",
      "x-varn-memories-recalled": "3",
      "x-request-id": "r-1",
      "x-varn-customer-charge": "0.5",
    });
    expect(v).toMatchObject({
      originalTokens: 120,
      compressedTokens: 40,
      tokensSaved: 80,
      recallCount: 3,
      requestId: "r-1",
      customerCharge: 0.5,
      headerInvariantOk: true,
    });
  });

  it.each([
    ["TRUE", true],
    ["true", true],
    ["1", false],
    ["yes", false],
    [undefined, false],
  ])("x-varn-bypassed %j is %s", async (value, bypassed) => {
    const { parseVarnFigures } = await helpers();
    expect(parseVarnFigures(value === undefined ? {} : { "x-varn-bypassed": value }).bypassed).toBe(bypassed);
  });

  it.each([
    [100, 40, 59, true],
    [100, 40, 61, true],
    [100, 40, 58, false],
    [0, 40, 3, true],
  ])("original %d, compressed %d, saved %d: invariant %s", async (original, compressed, saved, ok) => {
    const { parseVarnFigures } = await helpers();
    const h = {
      "x-varn-original-tokens": String(original),
      "x-varn-compressed-tokens": String(compressed),
      "x-varn-tokens-saved": String(saved),
    };
    expect(parseVarnFigures(h).headerInvariantOk).toBe(ok);
  });
});

describe("formatting", () => {
  it.each([
    [0.4567, 1, "45.7%"],
    [0.3, 0, "30%"],
    [0.6255, 1, "62.6%"],
    [0.0125, 1, "1.3%"],
    [0.125, 2, "12.50%"],
    [1, 1, "100.0%"],
    [0, 1, "0.0%"],
    // binary noise of a difference, written with an exponent
    [1.85e-16, 1, "0.0%"],
    [-1.85e-16, 1, "0.0%"],
    [-0.05, 1, "-5.0%"],
    [-0.00012, 1, "0.0%"],
  ])("pct(%d, %d) is %s", async (n, d, want) => {
    const { pct } = await helpers();
    expect(pct(n, d)).toBe(want);
  });

  it.each([
    [12345, 4, true, "12345"],
    [7, 4, true, "   7"],
    ["ab", 4, false, "ab  "],
    ["", 2, false, "  "],
  ])("pad(%j, %d, %s) is %j", async (v, w, right, want) => {
    const { pad } = await helpers();
    expect(pad(v, w, right)).toBe(want);
  });
});

describe("pickTestModel", () => {
  const m = (id: string, providerKey: string, tier?: string) => ({
    id,
    name: id,
    provider: providerKey,
    providerKey,
    inputPricePer1k: 0.001,
    outputPricePer1k: 0.002,
    available: true,
    tier,
  });
  it.each([
    { name: "an override with blanks", override: "  m1 ", models: [m("x", "openai", "fast")], want: "m1" },
    {
      name: "blanks only count as none",
      override: "   ",
      models: [m("x", "openai"), m("y", "openai", "budget")],
      want: "y",
    },
    { name: "no tiers: the first model", models: [m("x", "openai"), m("y", "anthropic")], want: "x" },
    { name: "the first fast or budget model", models: [m("x", "openai", "pro"), m("y", "openai", "fast")], want: "y" },
    {
      name: "own-key: only providers with an active key",
      ownKey: true,
      models: [m("x", "openai", "fast"), m("y", "anthropic")],
      want: "y",
    },
    { name: "no models and no catalog default", models: [], want: "gpt-4o-mini" },
  ])("$name", async ({ override, models, ownKey, want }) => {
    const { useModelStore } = await import("@/store/modelStore");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useModelStore.setState({ models });
    if (ownKey)
      useSettingsStore.setState({
        apiMode: "own-key",
        providerKeys: [
          { provider: "openai", key: "k", active: false, keyPrefix: "k" },
          { provider: "anthropic", key: "k", active: true, keyPrefix: "k" },
        ],
      });
    const { pickTestModel } = await helpers();
    expect(await pickTestModel(override)).toBe(want);
  });
});

describe("resolveVarnCreds", () => {
  it("takes the store's key, else the credential, and the default endpoint when none is set", async () => {
    const { useSettingsStore } = await import("@/store/settingsStore");
    const { resolveVarnCreds } = await helpers();
    useSettingsStore.setState({ varnEndpoint: "", varnApiKey: "from-store" });
    expect(await resolveVarnCreds()).toEqual({ baseURL: GW, varnKey: "from-store" });
    useSettingsStore.setState({ varnEndpoint: GW + "/x", varnApiKey: "" });
    rig.bridge.credentials.entries.set("VARN_API_KEY", "from-credential");
    expect(await resolveVarnCreds()).toEqual({ baseURL: GW + "/x", varnKey: "from-credential" });
    rig.bridge.credentials.entries.delete("VARN_API_KEY");
    await expect(resolveVarnCreds()).rejects.toThrow("VARN_API_KEY missing — sign in via tolmar.example first.");
  });
});

describe("sendTurn", () => {
  const messages = [
    { role: "system" as const, content: "You are terse." },
    { role: "user" as const, content: "Remember the port 5432." },
  ];

  it("sends the whole conversation with the gateway headers, the test's replacing earlier ones", async () => {
    await rig.signIn();
    const { sendTurn } = await helpers();
    const turn = await sendTurn(GW, GATEWAY_KEY, messages, "m1", { "X-Varn-Session": "s-1", "X-Client-Id": "vhx" });
    const [sent] = rig.gateway.log;
    expect(sent.method).toBe("POST");
    expect(sent.path).toBe("/v1/chat/completions");
    expect(sent.json).toEqual({ model: "m1", messages });
    expect(sent.headers).toMatchObject({
      "content-type": "application/json",
      "x-varn-key": GATEWAY_KEY,
      authorization: "Bearer " + TOKEN,
      "x-client-id": "vhx",
      "x-varn-session": "s-1",
    });
    expect(turn.status).toBe(200);
    expect(turn.reply).toBe("Noted.");
    const original = Math.ceil((messages[0].content.length + messages[1].content.length) / 4);
    expect(turn.varn).toMatchObject({
      originalTokens: original,
      compressedTokens: Math.round(original * 0.4),
      headerInvariantOk: true,
      requestId: "req-1",
    });
    expect(turn.headers["x-varn-request-id"]).toBe("req-1");
  });

  it.each([
    {
      name: "a JSON error body",
      failure: { turn: 1, status: 429, body: { error: { message: "slow down" } } },
      text: 'HTTP 429: {"error":{"message":"slow down"}}',
    },
    {
      name: "a body that is no JSON",
      failure: { turn: 1, status: 502, body: "<html><b>Bad gateway</b></html>" },
      text: 'HTTP 502: {"error":{"message":"HTTP 502: Bad gateway"}}',
    },
  ])("fails on $name", async ({ failure, text }) => {
    await rig.signIn();
    rig.gateway.failures.push(failure);
    const { sendTurn } = await helpers();
    await expect(sendTurn(GW, GATEWAY_KEY, messages, "m1")).rejects.toThrow(text);
  });

  it("answers a 204 with an empty reply and zero figures", async () => {
    await rig.signIn();
    rig.gateway.failures.push({ turn: 1, status: 204 });
    const { sendTurn } = await helpers();
    const turn = await sendTurn(GW, GATEWAY_KEY, messages, "m1");
    expect(turn).toMatchObject({ status: 204, reply: "", varn: { originalTokens: 0, customerCharge: 0, tier: "" } });
  });

  it.each([
    ["a provider's host", "https://api.openai.com", "api.openai.com"],
    ["the gateway over http", "http://api.orvek.example", "api.orvek.example"],
    ["a look-alike host", "https://api.orvek.example.evil.test", "api.orvek.example.evil.test"],
  ])("refuses to send the key and token to %s", async (_name, base, host) => {
    await rig.signIn();
    const { sendTurn } = await helpers();
    await expect(sendTurn(base, GATEWAY_KEY, messages, "m1")).rejects.toThrow(
      `Refusing to send gateway credentials to ${host}: not the gateway host`,
    );
    expect(rig.bridge.calls.filter((c) => c.cmd === "http_request")).toEqual([]);
  });

  it("sends nothing when the run is already cancelled", async () => {
    await rig.signIn();
    const { sendTurn } = await helpers();
    await expect(sendTurn(GW, GATEWAY_KEY, messages, "m1", {}, AbortSignal.abort())).rejects.toThrow("Cancelled");
    expect(rig.gateway.log).toEqual([]);
  });

  it("Cancel with the request in flight rejects at once; the late answer is dropped", async () => {
    await rig.signIn();
    rig.gateway.holds.push({ turn: 1 });
    const { sendTurn } = await helpers();
    const controller = new AbortController();
    const turn = sendTurn(GW, GATEWAY_KEY, messages, "m1", {}, controller.signal);
    await until(() => rig.gateway.heldCount === 1, "the held turn");
    controller.abort();
    await expect(turn).rejects.toThrow("Cancelled");
    rig.gateway.release();
  });

  it("a turn in flight for 120 s times out", async () => {
    await rig.signIn();
    fakeTimers();
    rig.gateway.holds.push({ turn: 1 });
    const { sendTurn } = await helpers();
    const turn = sendTurn(GW, GATEWAY_KEY, messages, "m1");
    const settled = turn.catch((e: Error) => e.message);
    await until(() => rig.gateway.heldCount === 1, "the held turn");
    await vi.advanceTimersByTimeAsync(119_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled).toBe("Timed out after 120000 ms");
    rig.gateway.release();
  });

  it("a broken header invariant warns and the turn still answers", async () => {
    await rig.signIn();
    rig.gateway.spelling.saved = "absent";
    const { sendTurn } = await helpers();
    const turn = await sendTurn(GW, GATEWAY_KEY, messages, "m1");
    expect(turn.varn.headerInvariantOk).toBe(false);
    const { originalTokens: o, compressedTokens: c } = turn.varn;
    expect(rig.log.lines).toContain(`[helpers] header invariant failed: original=${o} ≠ compressed=${c} + saved=0`);
  });
});

describe("sleep", () => {
  it("waits and then removes its abort listener", async () => {
    fakeTimers();
    const { sleep } = await helpers();
    const controller = new AbortController();
    const add = vi.spyOn(controller.signal, "addEventListener");
    const remove = vi.spyOn(controller.signal, "removeEventListener");
    let done = false;
    const wait = sleep(800, controller.signal).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(799);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await wait;
    expect(remove).toHaveBeenCalledWith("abort", add.mock.calls[0][1]);
  });

  it("fails at once when cancelled before or while waiting", async () => {
    const { sleep } = await helpers();
    await expect(sleep(10, AbortSignal.abort())).rejects.toThrow("Cancelled");
    const controller = new AbortController();
    const wait = sleep(60_000, controller.signal);
    controller.abort();
    await expect(wait).rejects.toThrow("Cancelled");
  });
});
