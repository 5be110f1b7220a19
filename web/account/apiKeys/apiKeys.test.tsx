// The user's provider keys: prefix detection, the web API first and then the settings store (one
// write each, with the state the server holds), deletion only after a yes, and the providers screens.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Client } from "@/test/client";
import { json } from "@/test/services";
import { API, openAccountWindow, renderAt, settle } from "@/test/account";

const KEYS = API + "/me/provider-keys";
const ALLOWED = API + "/me/allowed-models";
const SECRET = "sk-proj-NEWSECRET0123456789";
let c: Client;

beforeEach(async () => {
  c = openAccountWindow();
  await c.wired;
  await (await import("@/lib/db")).getDb();
});
afterEach(async () => {
  cleanup();
  for (const line of c.log.lines) expect(line).not.toContain(SECRET);
  await c.close();
});

const remote = (provider: string, over: Record<string, unknown> = {}) => ({
  provider,
  keyPrefix: provider.slice(0, 3) + "-…",
  active: true,
  lastTestStatus: null,
  createdAt: "2026-01-02T10:00:00Z",
  ...over,
});
const writes = () => c.web.log.filter((r) => r.method !== "GET" && r.url.startsWith(KEYS));

describe("detectKeyProvider", () => {
  it.each([
    ["sk-ant-api03-xyz", "anthropic"],
    ["SK-ANT-API03-XYZ", "anthropic"],
    ["sk-proj-abc", "openai"],
    ["  sk-abc  ", "openai"],
    ["AIzaSyD-123", "google"],
    ["aizasyd-123", null],
    ["xai-abc", "xai"],
    ["XAI-abc", "xai"],
    ["gsk_abc", "groq"],
    ["co-abc", "cohere"],
    ["mistral-abc", null],
    ["   ", null],
  ])("%j → %s", async (text, want) => {
    const { detectKeyProvider } = await import("./detectKeyProvider");
    expect(detectKeyProvider(text)).toBe(want);
  });
});

describe("my API keys", () => {
  async function show(keys: unknown[]) {
    c.web.on("GET", KEYS, json(200, { keys }));
    c.web.on("GET", ALLOWED, json(200, { models: [], customer_type: "api" }));
    const { MyApiKeysView } = await import("./MyApiKeysView");
    renderAt(<MyApiKeysView />, "/my-api-keys");
    await screen.findByRole("heading", { name: "My API keys" });
    const { useSettingsStore } = await import("@/store/settingsStore");
    return useSettingsStore;
  }
  const paste = (text: string) => fireEvent.change(screen.getByLabelText("API key"), { target: { value: text } });

  it("a key for a provider on file replaces it: one PUT, then the store holds it active", async () => {
    const store = await show([remote("openai", { active: false })]);
    c.web.on("PUT", KEYS + "/openai", json(200, remote("openai")));
    paste("  " + SECRET + "  ");
    expect(screen.getByText("✓ Provider detected: OpenAI")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await waitFor(() => expect(store.getState().providerKeys).toHaveLength(1));
    await settle(20);
    expect(writes().map((r) => r.method + " " + r.url)).toEqual(["PUT " + KEYS + "/openai"]);
    expect(JSON.parse(writes()[0].body as string)).toEqual({ key: SECRET, active: true });
    expect(store.getState().providerKeys[0]).toMatchObject({ provider: "openai", key: SECRET, active: true });
    await waitFor(() => expect(c.bridge.credentials.entries.get("PROVIDER_API_KEY_OPENAI")).toContain(SECRET));
    expect((screen.getByLabelText("API key") as HTMLInputElement).value).toBe("");
  });

  it("a new provider is created: one POST; a refused one keeps the text and the store", async () => {
    const store = await show([]);
    c.web.on("POST", KEYS, json(500, ""));
    paste("sk-ant-" + SECRET);
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    expect(await screen.findByText("Could not save key.")).toBeTruthy();
    expect(store.getState().providerKeys).toEqual([]);
    expect((screen.getByLabelText("API key") as HTMLInputElement).value).toBe("sk-ant-" + SECRET);
    c.web.on("POST", KEYS, json(201, remote("anthropic")));
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await waitFor(() => expect(store.getState().providerKeys).toHaveLength(1));
    await settle(20);
    expect(writes().map((r) => r.method)).toEqual(["POST", "POST"]);
  });

  it("an unknown prefix warns and leaves the button disabled", async () => {
    await show([]);
    paste("mistral-abc");
    expect(screen.getByText(/Unknown prefix/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save key" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a stale local flag, then a toggle: server and store agree, one write", async () => {
    const store = await show([remote("openai", { active: true })]);
    // the local copy thinks the key is off
    act(() => store.setState({ providerKeys: [{ provider: "openai", key: "sk-old", active: false }] }));
    c.web.on("PUT", KEYS + "/openai", json(200, remote("openai", { active: false })));
    fireEvent.click(screen.getByRole("button", { name: "Deactivate" }));
    await waitFor(() => expect(writes()).toHaveLength(1));
    await settle(20);
    expect(JSON.parse(writes()[0].body as string)).toEqual({ active: false });
    expect(writes()).toHaveLength(1);
    expect(store.getState().providerKeys[0]).toMatchObject({ provider: "openai", active: false });
  });

  it("delete: nothing on No, the DELETE on Yes", async () => {
    const store = await show([remote("openai")]);
    act(() => store.setState({ providerKeys: [{ provider: "openai", key: "sk-x", active: true }] }));
    c.web.on("DELETE", KEYS + "/openai", json(204, ""));
    c.bridge.confirmAnswers.push(false);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle(20);
    expect(String(c.bridge.messages.at(-1)?.message)).toBe("Delete your OpenAI key? This cannot be undone.");
    expect(writes()).toHaveLength(0);
    c.bridge.confirmAnswers.push(true);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(store.getState().providerKeys).toEqual([]));
    await settle(20);
    expect(writes().map((r) => r.method)).toEqual(["DELETE"]);
  });

  it("a test answer's message is shown as it came; rate-limited shows as untested here", async () => {
    await show([remote("openai", { lastTestStatus: "rate_limit" })]);
    expect(screen.getByText("Not tested")).toBeTruthy();
    c.web.on("POST", KEYS + "/openai/test", json(200, { ok: false, message: "<b>quota</b> exceeded" }));
    fireEvent.click(screen.getByRole("button", { name: "Test" }));
    expect(await screen.findByText("<b>quota</b> exceeded")).toBeTruthy();
  });
});

describe("the providers screens", () => {
  const model = (id: string, provider_id: string, provider_name: string, over: Record<string, unknown> = {}) => ({
    id,
    provider_id,
    provider_name,
    provider_type: "llm",
    display_name: id,
    input_price_per_1k_usd: 0.0025,
    output_price_per_1k_usd: 0,
    ...over,
  });
  const MODELS = [
    model("gpt-4o", "openai", "OpenAI"),
    model("claude", "anthropic", "Anthropic"),
    model("mix", "open/router", "Open Router", { provider_type: "aggregator" }),
  ];
  async function list(customer: "api" | "credit", keys: unknown[]) {
    c.web.on("GET", ALLOWED, json(200, { models: MODELS, customer_type: customer }));
    c.web.on("GET", KEYS, json(200, { keys }));
    const { ProvidersView } = await import("../providers/ProvidersView");
    const r = renderAt(<ProvidersView />, "/settings/providers");
    await screen.findByRole("heading", { name: "Providers" });
    return r;
  }
  const rows = () => [...document.querySelectorAll("tr[data-provider]")].map((r) => r.getAttribute("data-provider"));

  it("an api customer sees the providers with active keys; search matches the id in any case", async () => {
    await list("api", [remote("openai", { lastTestStatus: "ok" }), remote("anthropic", { lastTestStatus: "invalid" })]);
    expect(rows()).toEqual(["anthropic", "openai"]);
    expect(screen.getByText("Working")).toBeTruthy();
    expect(screen.getByText("Invalid key")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search providers…"), { target: { value: "OPEN" } });
    expect(rows()).toEqual(["openai"]);
  });

  it("an api customer whose only key is inactive sees the empty state", async () => {
    await list("api", [remote("openai", { active: false })]);
    expect(screen.getByText("Add your first provider", { selector: "h2" })).toBeTruthy();
    expect(rows()).toEqual([]);
  });

  it("a credit customer sees every provider and the hint; an unmatched search neither", async () => {
    const r = await list("credit", []);
    expect(rows()).toEqual(["anthropic", "open/router", "openai"]);
    expect(screen.queryByText("Your key")).toBeNull();
    expect(screen.getByText("In credit mode Varn pays the providers for you.")).toBeTruthy();
    fireEvent.click(document.querySelector('tr[data-provider="open/router"]')!);
    expect(r.where.path).toBe("/settings/providers/open%2Frouter");
    cleanup();
    await list("credit", []);
    fireEvent.change(screen.getByPlaceholderText("Search providers…"), { target: { value: "zzz" } });
    expect(screen.getByText("No providers match your search")).toBeTruthy();
    expect(screen.queryByText("In credit mode Varn pays the providers for you.")).toBeNull();
  });

  async function detail(path: string, keys: unknown[] = []) {
    c.web.on("GET", ALLOWED, json(200, { models: MODELS, customer_type: "api", filtered_by: "plan" }));
    c.web.on("GET", KEYS, json(200, { keys }));
    const { ProviderDetailView } = await import("../providers/ProviderDetailView");
    renderAt(<ProviderDetailView />, path, "/settings/providers/:slug");
    await screen.findByRole("heading", { level: 1 });
  }

  it("the detail of an id with a slash: models, prices, the key's balance", async () => {
    await detail("/settings/providers/open%2Frouter", [
      remote("open/router", { balanceStatus: "ok", balanceUsd: 12.5, lastTestedAt: null }),
    ]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Open Router");
    expect(screen.getByText("Aggregator")).toBeTruthy();
    expect(screen.getByText("$0.002500")).toBeTruthy();
    expect(screen.getByText("$0.000000")).toBeTruthy();
    expect(screen.getByText("Filtered by plan")).toBeTruthy();
    expect(screen.getByText(/Provider balance: \$12\.5000/)).toBeTruthy();
    expect(screen.getByText(/Not tested yet/)).toBeTruthy();
  });

  it.each([
    ["/settings/providers/%E0%A4%A", "%E0%A4%A"],
    ["/settings/providers/100%25", "100%"],
  ])("%s shows the not-found form titled %s", async (path, title) => {
    await detail(path);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(title);
    expect(screen.getByText("No models for this provider")).toBeTruthy();
    expect(screen.getByText(`No key on file for ${title} yet. Paste one below to enable BYOK.`)).toBeTruthy();
  });
});
