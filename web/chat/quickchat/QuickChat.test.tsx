// The quick-chat window on the test rig, as a second window of the program beside "main": its
// stored conversations (real SQLite), the keys its one request carries, the notices it shows but
// does not store, the settings it follows from the other window, Escape and "Open in main".
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ApiRequest } from "@/lib/bridge";
import { lookup } from "@/shell/i18n/dictionary";
import { createTestBridge, installBridge, type TestBridge } from "../../test/bridge";
import { GATEWAY, GATEWAY_KEY, openChatRig, type ChatRig } from "../../test/chatRig";
import { captureConsole } from "../../test/helpers";
import { json, until } from "../../test/services";
import { CHAT_COMMANDS } from "../input/CommandMenu";
import { quickTitle } from "./quickSend";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

const COMPLETIONS = GATEWAY + "/v1/chat/completions";
const OPENAI = "https://api.openai.com/v1/chat/completions";
const BOOTSTRAP = "https://tolmar.example/api/catalog/v1/bootstrap";
const CATALOG = {
  providers: [
    { id: "varn", display_name: "ORVEK", api_base_url: GATEWAY, api_key_prefix: "vk-" },
    { id: "openai", display_name: "OpenAI", api_base_url: "https://api.openai.com", api_key_prefix: "sk-" },
    { id: "anthropic", display_name: "Anthropic", api_base_url: "https://api.anthropic.com", api_key_regex: "^ant-" },
  ],
  models: [{ id: "gpt-4o-mini", provider_id: "openai" }],
  defaults: { openai: "gpt-4o-mini" },
  categories: [],
};
const completion = (content: string) =>
  json(200, { id: "x", choices: [{ message: { role: "assistant", content }, finish_reason: "stop" }] });

let rig: ChatRig;
let quick: TestBridge;
let log: ReturnType<typeof captureConsole>;
let models: typeof import("@/store/modelStore");

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  document.documentElement.className = "";
  document.documentElement.lang = "";
  rig = await openChatRig();
  models = await import("@/store/modelStore");
  // the gateway key as the keychain holds it: the window reads its secrets at mount
  rig.bridge.credentials.entries.set("VARN_API_KEY", GATEWAY_KEY);
  rig.web.on("GET", BOOTSTRAP, json(200, CATALOG));
  rig.web.on("POST", COMPLETIONS, completion("Svaret er 42."));
  quick = createTestBridge({
    dataDir: rig.data.dir,
    label: "quickchat",
    program: rig.bridge.program,
    http: (r) => rig.web.handle(r),
  });
  installBridge(quick);
  log = captureConsole();
});
afterEach(async () => {
  cleanup();
  log.restore();
  await quick.close();
  await rig.close();
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

async function mount(bridge: TestBridge = quick) {
  const { QuickChat } = await import("./QuickChat");
  render(
    <MemoryRouter initialEntries={["/quickchat"]}>
      <Routes>
        <Route path="/quickchat" element={<QuickChat />} />
        <Route path="/chat" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  // the secrets are read at mount
  await until(() => bridge.calls.some((c) => c.cmd === "get_credential"), "the keychain read");
  await act(async () => {
    await new Promise((r) => setTimeout(r, 20));
  });
}

const input = () => screen.getByRole("textbox") as HTMLInputElement;
const answerArea = () => document.querySelector("[data-vhx-quick-answer]")?.textContent ?? null;

async function ask(text: string) {
  const before = rig.chat.useChatStore.getState().activeConversationId;
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.submit(input().form as HTMLFormElement);
  await until(() => !input().disabled && rig.chat.useChatStore.getState().activeConversationId !== before, "the send");
  await act(async () => {
    await rig.chat.afterQueuedWrites(async () => undefined);
  });
}

const storedConversations = () =>
  rig.persistence.loadConversations().then((cs) => cs.map((c) => ({ id: c.id, title: c.title })));
const storedMessages = async (convId: string) =>
  (await rig.persistence.loadMessages(convId)).map((m) => [m.role, m.content]);

describe("a quick question", () => {
  it("is stored as a ⚡ conversation with its answer, shown as text, and opened in this window's store", async () => {
    await mount();
    await ask("  Hva er meningen med livet?  ");
    expect(answerArea()).toBe("Svaret er 42.");
    expect(input().value).toBe("  Hva er meningen med livet?  ");
    const [conv] = await storedConversations();
    expect(conv.title).toBe("⚡ Hva er meningen med livet?");
    expect(await storedMessages(conv.id)).toEqual([
      ["user", "Hva er meningen med livet?"],
      ["assistant", "Svaret er 42."],
    ]);
    expect(rig.chat.useChatStore.getState().activeConversationId).toBe(conv.id);
    // one non-streamed request: the system prompt and the question, no history
    const [req] = rig.web.requests("POST", COMPLETIONS);
    const body = JSON.parse(req.body as string) as { model: string; messages: { role: string }[]; stream?: boolean };
    expect(body.model).toBe("gpt-4o-mini");
    expect(body.messages.map((m) => m.role)).toEqual(["system", "user"]);
    expect(body.stream).toBeUndefined();
    expect(rig.streams).toEqual([]);
  });

  it.each([
    ["forty characters keep the whole text", "a".repeat(40), "⚡ " + "a".repeat(40)],
    ["forty-one are cut to forty and an ellipsis", "b".repeat(41), "⚡ " + "b".repeat(40) + "…"],
    ["characters, not UTF-16 units, are counted", "😀".repeat(41), "⚡ " + "😀".repeat(40) + "…"],
  ])("title: %s", (_, text, title) => {
    expect(quickTitle(text)).toBe(title);
  });

  it("each send makes a new conversation; a blank input sends nothing", async () => {
    await mount();
    fireEvent.change(input(), { target: { value: "   " } });
    expect(screen.getByRole("button", { name: lookup("en", "chat.send") })).toHaveProperty("disabled", true);
    fireEvent.submit(input().form as HTMLFormElement);
    await ask("first");
    await ask("second");
    expect((await storedConversations()).map((c) => c.title).sort()).toEqual(["⚡ first", "⚡ second"]);
    expect(rig.web.requests("POST", COMPLETIONS)).toHaveLength(2);
  });

  it("a command from the compact menu goes in front of the typed text, focuses the box and is sent with it", async () => {
    await mount();
    fireEvent.change(input(), { target: { value: "Hei verden" } });
    input().blur();
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "chat.commands") }));
    const command = CHAT_COMMANDS[0];
    fireEvent.click(screen.getByRole("menuitem", { name: new RegExp(lookup("en", command.label)) }));
    expect(input().value).toBe(command.prefix + "Hei verden");
    expect(document.activeElement).toBe(input());
    expect(screen.queryByRole("menu")).toBeNull();
    await ask(input().value);
    const [conv] = await storedConversations();
    expect((await storedMessages(conv.id))[0]).toEqual(["user", command.prefix + "Hei verden"]);
  });
});

type Keys = { provider: string; key: string; active: boolean }[];

describe("the key a quick question carries", () => {
  const n = lookup("en", "chat.noVarnKey");
  const noKey = lookup("en", "chat.noApiKey");
  // gateway: the X-Varn-Key header; direct: the provider's bearer; else the notice shown
  it.each<[string, { apiMode: "varn-credits" | "own-key"; useProxy?: boolean; gatewayKey?: string }, Keys, string]>([
    [
      "gateway key and the model's provider key",
      { apiMode: "varn-credits" },
      [
        { provider: "anthropic", key: "ant-1", active: true },
        { provider: "openai", key: "sk-o", active: true },
      ],
      `gateway ${GATEWAY_KEY}:sk-o`,
    ],
    ["gateway key alone without provider keys", { apiMode: "varn-credits" }, [], `gateway ${GATEWAY_KEY}`],
    [
      "a switched-off key of the model's provider is passed over for the first active one",
      { apiMode: "varn-credits" },
      [
        { provider: "openai", key: "sk-off", active: false },
        { provider: "anthropic", key: "ant-1", active: true },
      ],
      `gateway ${GATEWAY_KEY}:ant-1`,
    ],
    [
      "only switched-off keys: the gateway key alone",
      { apiMode: "varn-credits" },
      [{ provider: "openai", key: "sk-off", active: false }],
      `gateway ${GATEWAY_KEY}`,
    ],
    [
      "own keys through the gateway",
      { apiMode: "own-key", useProxy: true },
      [{ provider: "openai", key: "sk-o", active: true }],
      `gateway ${GATEWAY_KEY}:sk-o`,
    ],
    ["gateway mode without a gateway key", { apiMode: "varn-credits", gatewayKey: "" }, [], `notice ${n}`],
    [
      "direct to the provider",
      { apiMode: "own-key" },
      [{ provider: "openai", key: "sk-o", active: true }],
      "direct sk-o",
    ],
    [
      "direct with only a switched-off key",
      { apiMode: "own-key" },
      [{ provider: "openai", key: "sk-off", active: false }],
      `notice ${noKey}`,
    ],
  ])("%s", async (_, mode, keys, expected) => {
    const { encodeProviderKeyCredential } = await import("@/lib/settingsSecrets");
    const entries = rig.bridge.credentials.entries;
    if (mode.gatewayKey !== undefined) entries.set("VARN_API_KEY", mode.gatewayKey);
    for (const k of keys)
      entries.set("PROVIDER_API_KEY_" + k.provider.toUpperCase(), encodeProviderKeyCredential(k.key, k.active));
    rig.settings.useSettingsStore.setState({ apiMode: mode.apiMode, useProxy: mode.useProxy ?? false });
    rig.web.on("POST", OPENAI, completion("direkte"));
    await mount();
    await ask("hei");

    const sent = (r: ApiRequest | undefined, name: string) => r?.headers[name];
    const gateway = rig.web.requests("POST", COMPLETIONS)[0];
    const direct = rig.web.requests("POST", OPENAI)[0];
    const got = gateway
      ? `gateway ${sent(gateway, "X-Varn-Key")}`
      : direct
        ? `direct ${sent(direct, "Authorization")?.replace("Bearer ", "")}`
        : `notice ${answerArea()}`;
    expect(got).toBe(expected);
    if (gateway) expect(sent(gateway, "Authorization")).toBe("Bearer at-1");
  });
});

describe("outcomes", () => {
  it.each<[string, () => void, string | null]>([
    [
      "a refusal's error is shown and stored after the prefix",
      () => rig.web.on("POST", COMPLETIONS, json(402, { error: { message: "Insufficient balance" } })),
      "Error: Insufficient balance",
    ],
    [
      "a failed request likewise",
      () =>
        rig.web.on("POST", COMPLETIONS, () => {
          throw "Request failed: connection refused";
        }),
      "Error: Request failed: connection refused",
    ],
    [
      "an empty answer shows and stores nothing",
      () => rig.web.on("POST", COMPLETIONS, json(200, { choices: [{ message: { role: "assistant", content: "" } }] })),
      null,
    ],
  ])("%s", async (_, script, shown) => {
    script();
    await mount();
    await ask("spørsmål");
    expect(answerArea()).toBe(shown);
    const [conv] = await storedConversations();
    expect(await storedMessages(conv.id)).toEqual(
      shown === null
        ? [["user", "spørsmål"]]
        : [
            ["user", "spørsmål"],
            ["assistant", shown],
          ],
    );
  });

  it.each<[string, () => void, string]>([
    ["no model id", () => rig.chat.useChatStore.setState({ selectedModelId: "" }), lookup("en", "quickchat.noModels")],
    ["no models at all", () => models.useModelStore.setState({ models: [] }), lookup("en", "quickchat.noModels")],
    ["no gateway key", () => rig.bridge.credentials.entries.delete("VARN_API_KEY"), lookup("en", "chat.noVarnKey")],
  ])("notices are shown, not stored: %s", async (_, arrange, notice) => {
    arrange();
    await mount();
    await ask("uten svar");
    expect(answerArea()).toBe(notice);
    const [conv] = await storedConversations();
    expect(await storedMessages(conv.id)).toEqual([["user", "uten svar"]]);
    expect(rig.web.requests("POST", COMPLETIONS)).toEqual([]);
  });

  it("the gateway key the web API issues at mount replaces the stored one", async () => {
    rig.web.on("GET", "https://tolmar.example/api/account/varn-key", json(200, { varnKey: "vk-fresh" }));
    await mount();
    await until(() => rig.settings.useSettingsStore.getState().varnApiKey === "vk-fresh", "the fresh key");
    await ask("hei");
    expect(rig.web.requests("POST", COMPLETIONS)[0].headers["X-Varn-Key"]).toBe("vk-fresh");
    expect(log.lines.join("\n")).not.toContain("vk-fresh");
  });
});

describe("the other window's settings", () => {
  const write = (state: Record<string, unknown>) =>
    localStorage.setItem("vhx-settings", JSON.stringify({ state, version: 5 }));
  beforeEach(() => rig.settings.useSettingsStore.setState({ theme: "light", language: "en" }));

  it.each<[string, string | null, boolean]>([
    ["the settings item", "vhx-settings", true],
    ["a cleared storage", null, true],
    ["another item", "vhx_auth_expires_at", false],
  ])("a storage event for %s re-reads them: %s", async (_, key, follows) => {
    await mount();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    // the language is no saved field: only the theme travels this way
    write({ theme: "dark", language: "nb" });
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key }));
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(document.documentElement.classList.contains("dark")).toBe(follows);
    expect(document.documentElement.lang).toBe("en");
  });

  it("the document's language follows the store's", async () => {
    await mount();
    expect(document.documentElement.lang).toBe("en");
    act(() => rig.settings.useSettingsStore.getState().setLanguage("nb"));
    expect(document.documentElement.lang).toBe("no");
    expect(screen.getByRole("textbox").getAttribute("placeholder")).toBe(lookup("nb", "chat.placeholder"));
  });

  it("stops following at unmount", async () => {
    await mount();
    cleanup();
    write({ theme: "dark" });
    window.dispatchEvent(new StorageEvent("storage", { key: "vhx-settings" }));
    await new Promise((r) => setTimeout(r, 20));
    expect(rig.settings.useSettingsStore.getState().theme).toBe("light");
  });
});

describe("closing and handing over", () => {
  const where = () => screen.queryByTestId("where")?.textContent ?? null;

  it("Escape hides the quick-chat window and keeps the screen", async () => {
    await mount();
    await act(async () => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    await until(() => !quick.windowState.visible, "the hide");
    expect(where()).toBeNull();
  });

  it("Escape in another window goes to the chat", async () => {
    installBridge(rig.bridge);
    await mount(rig.bridge);
    await act(async () => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    await until(() => where() === "/chat", "the chat route");
    expect(rig.bridge.windowState.visible).toBe(true);
  });

  it("open in main before a send: main shown, un-minimised and focused, a null convId, this window hidden", async () => {
    const got: unknown[] = [];
    await rig.bridge.listen("quickchat:open-in-main", (e) => got.push(e.payload));
    Object.assign(rig.bridge.windowState, { visible: false, minimized: true, focused: false });
    await mount();
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "quickchat.openMain") }));
    await until(() => got.length === 1 && !quick.windowState.visible, "the hand-over");
    expect(got).toEqual([{ convId: null }]);
    expect(rig.bridge.windowState).toMatchObject({ visible: true, minimized: false, focused: true });
  });

  it("open in main after a send names the conversation; window failures are logged and the event still goes", async () => {
    const got: unknown[] = [];
    await rig.bridge.listen("quickchat:open-in-main", (e) => got.push(e.payload));
    await mount();
    await ask("hei");
    const [conv] = await storedConversations();
    await rig.bridge.close(); // "main" is gone: the window calls fail
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "quickchat.openMain") }));
    await until(() => !quick.windowState.visible, "the hide");
    expect(log.lines).toContain("[QuickChat] open main failed: window not found");
    expect(got).toEqual([]);
    // the emit reached the hub; only a listening main would have received it
    expect(quick.calls.find((c) => c.cmd === "plugin:event|emit")?.args).toEqual({
      event: "quickchat:open-in-main",
      payload: { convId: conv.id },
    });
  });
});
