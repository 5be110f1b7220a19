// The send road on the test rig: a real database, the scripted stream command with the native
// side's events and generations, scripted web answers. What the request carries, what is shown
// and stored, the gateway's refusals, stop and time-out, and the road without streaming.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiRequest } from "@/lib/bridge";
import { lookup, type TranslationKey } from "@/shell/i18n/dictionary";
import type { StreamAnswer, TestBridge } from "../../test/bridge";
import { chunk, GATEWAY, openChatRig, type ChatRig } from "../../test/chatRig";
import { captureConsole } from "../../test/helpers";
import { fakeTimers, json, until, type Web } from "../../test/services";

const en = (key: string) => lookup("en", key);
const t = en as (key: TranslationKey) => string;

let rig: ChatRig;
let web: Web;
let bridge: TestBridge;
let streams: ApiRequest[];
let answerStream: (req: ApiRequest) => StreamAnswer | Promise<StreamAnswer>;
let road: ChatRig["road"];
let chatMod: ChatRig["chat"];
let settingsMod: ChatRig["settings"];
let knowledgeMod: ChatRig["knowledge"];
let persistence: ChatRig["persistence"];

const chat = () => chatMod.useChatStore.getState();
const settings = () => settingsMod.useSettingsStore.getState();

beforeEach(async () => {
  rig = await openChatRig();
  ({ web, bridge, streams, road, persistence } = rig);
  chatMod = rig.chat;
  settingsMod = rig.settings;
  knowledgeMod = rig.knowledge;
  answerStream = () => ({ steps: [chunk("ok")] });
  rig.answer((req) => answerStream(req));
});

afterEach(async () => {
  await rig.close();
});

const clearInput = vi.fn();
const send = (text: string, attachments: { name: string; content: string }[] = []) =>
  road.send({ text, attachments, t, clearInput });
// the last answer as the screen shows it: while it is typed, its text is in the streaming slot
const assistant = () => {
  const m = chat()
    .messages.filter((m) => m.role === "assistant")
    .at(-1);
  return m && { ...m, content: chatMod.liveContent(chat(), m) };
};
const stored = async () => persistence.loadMessages(chat().activeConversationId as string);
const storedAnswer = async () => (await stored()).filter((m) => m.role === "assistant").at(-1);
/** The stored rows once the store's queued writes have reached the database. */
const storedNow = () => chatMod.afterQueuedWrites(stored);
const storedAnswerNow = () => chatMod.afterQueuedWrites(storedAnswer);

describe("a streamed answer", () => {
  it("sends the request, types the answer, takes the figures and stores it", async () => {
    answerStream = () => ({
      headers: {
        "X-Varn-Tokens-Saved": "42",
        "X-Varn-Customer-Savings-Usd": "0.5",
        "X-Varn-Balance-After": "9.25",
        "X-Varn-Memory-Usage": "300",
        "X-Varn-Compression-Ratio": "0.6",
        "X-Varn-Tier": "pro",
        "X-Request-Id": "req-1",
      },
      steps: [chunk("Hello, "), { pauseMs: 20 }, chunk("wörld 😀"), "[DONE]", chunk("after done")],
    });
    await send("  What is VHX?  ");

    expect(streams).toHaveLength(1);
    const req = streams[0];
    const convId = chat().activeConversationId as string;
    expect(req.url).toBe(GATEWAY + "/v1/chat/completions");
    expect(req.method).toBe("POST");
    expect(req.headers).toMatchObject({
      "Content-Type": "application/json",
      "X-Varn-Key": "vk-secret-0123456789",
      Authorization: "Bearer at-1",
      "X-Client-Id": "vhx",
      "X-Varn-Budget": "3",
      "X-Varn-Conversation-Id": convId,
    });
    expect(req.headers["X-Client-Request-Id"]).toMatch(/^[0-9a-f-]{36}$/);
    expect(req.headers).not.toHaveProperty("X-Varn-Preserve-System");
    expect(req.headers).not.toHaveProperty("X-Payment-Method");
    const body = JSON.parse(req.body as string);
    expect(body.model).toBe("gpt-4o-mini");
    expect(body.stream).toBe(true);
    expect(body.messages.map((m: { role: string }) => m.role)).toEqual(["system", "user"]);
    expect(body.messages[1].content).toBe("What is VHX?");

    expect(chat().conversations[0]).toMatchObject({ id: convId, title: "What is VHX?" });
    expect(assistant()).toMatchObject({
      content: "Hello, wörld 😀",
      tokensSaved: 42,
      customerSavings: 0.5,
      balanceAfter: 9.25,
      customerCharge: 0,
      tier: "pro",
      requestId: "req-1",
      firstTurn: true,
      modelUsed: "gpt-4o-mini",
    });
    expect(chat().totalTokensSaved).toBe(42);
    expect(chat().totalCostSaved).toBe(0.5);
    expect(chat().memoryPoints).toEqual([{ turn: 2, memory: 300, compressionRatio: 0.6 }]);
    expect(settings().creditBalance).toBe(9.25);
    expect(chat().isLoading).toBe(false);
    expect(road.isSending()).toBe(false);
    expect(clearInput).toHaveBeenCalled();

    const rows = await stored();
    expect(rows.map((m) => [m.role, m.content])).toEqual([
      ["user", "What is VHX?"],
      ["assistant", "Hello, wörld 😀"],
    ]);
    expect(rows[1]).toMatchObject({ tokensSaved: 42, balanceAfter: 9.25, requestId: "req-1" });
  });

  it("types a thirtieth of the backlog per tick, at least two characters, one store update per tick", async () => {
    fakeTimers();
    const text = "x".repeat(90);
    answerStream = () => ({ steps: [chunk(text), { pauseMs: 10_000 }] });
    const done = send("count the ticks");
    await until(() => assistant() !== undefined && streams.length === 1, "the stream");
    await until(() => bridge.calls.some((c) => c.cmd === "stream_chat_request"), "the invoke");
    // let the chunk event arrive
    await vi.advanceTimersByTimeAsync(0);
    // each tick changes the streaming slot once and leaves the list alone
    let updates = 0;
    let listChanges = 0;
    const off = chatMod.useChatStore.subscribe((s, before) => {
      if (s.streaming !== before.streaming) updates++;
      if (s.messages !== before.messages) listChanges++;
    });
    const lengths: number[] = [];
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(16);
      lengths.push(assistant()!.content.length);
    }
    off();
    // 90 → 3 (87 left) → 3 (84) → 3 (81) → 3
    expect(lengths).toEqual([3, 6, 9, 12]);
    expect(updates).toBe(4);
    expect(listChanges).toBe(0);
    // the stop keeps what was typed and drops the rest of the backlog
    road.stop();
    await vi.advanceTimersByTimeAsync(2_000);
    await done;
    expect((await storedAnswer())?.content).toBe("x".repeat(12));
  });

  it("puts attachments before the text and pinned knowledge in a second system message", async () => {
    knowledgeMod.useKnowledgeStore.setState({
      documents: [
        {
          id: "k1",
          filename: "rules.md",
          content: "Always be kind.",
          pinned: true,
          createdAt: "2025-01-01T00:00:00.000Z",
        },
        { id: "k2", filename: "other.md", content: "not pinned", pinned: false, createdAt: "2025-01-01T00:00:00.000Z" },
      ],
    });
    await send("Summarise", [{ name: "a`b\nc.txt", content: "file body" }]);
    const req = streams[0];
    expect(req.headers["X-Varn-Preserve-System"]).toBe("1");
    const messages = JSON.parse(req.body as string).messages;
    expect(messages.map((m: { role: string }) => m.role)).toEqual(["system", "system", "user"]);
    expect(messages[1].content).toBe(
      "Use the following reference documents as context:\n\n[rules.md]\nAlways be kind.",
    );
    expect(messages[2].content).toBe("\n\n```file:a_b_c.txt\nfile body\n```\n\nSummarise");
  });

  it("asks for the customer type and sends own-key payment for API customers", async () => {
    web.on("GET", "https://tolmar.example/api/me/billing-settings", json(200, { customer_type: "api" }));
    await send("hi");
    expect(streams[0].headers["X-Payment-Method"]).toBe("own-key");
  });

  it("completes and stores an answer whose conversation was left, showing it nowhere", async () => {
    chat().addConversation({ id: "other", title: "Other", createdAt: "2025-01-01T00:00:00.000Z", updatedAt: "x" });
    answerStream = () => ({
      delayMs: 100,
      headers: { "X-Varn-Tokens-Saved": "42", "X-Varn-Balance-After": "1", "X-Varn-Customer-Savings-Usd": "2" },
      steps: [chunk("first "), { pauseMs: 20 }, chunk("second")],
    });
    const done = send("leave me");
    await until(() => streams.length === 1, "the request");
    const convId = chat().activeConversationId as string;
    await chat().setActiveConversation("other");
    await done;
    expect(chat().messages).toEqual([]);
    expect(chat().totalTokensSaved).toBe(0);
    expect(chat().totalCostSaved).toBe(0);
    expect(settings().creditBalance).toBe(10);
    const answer = (await persistence.loadMessages(convId)).find((m) => m.role === "assistant");
    expect(answer).toMatchObject({ content: "first second", tokensSaved: 42 });
  });

  it("drops the events that arrive before this send handed its request over", async () => {
    // while the input bar registers its last listener an earlier stream still speaks
    bridge.failListenWhen((event) => {
      if (event === "chat-stream-done") {
        bridge.events.emitNative("chat-stream-headers", { "x-varn-tokens-saved": "999" });
        bridge.events.emitNative("chat-stream-chunk", chunk("STALE "));
      }
      return undefined;
    });
    answerStream = () => ({ steps: [chunk("fresh")] });
    await send("hello");
    expect(assistant()?.content).toBe("fresh");
    expect(chat().totalTokensSaved).toBe(0);
  });

  it("ignores the headers in direct mode", async () => {
    settingsMod.useSettingsStore.setState({
      apiMode: "own-key",
      useProxy: false,
      providerKeys: [{ provider: "openai", key: "sk-test", active: true }],
    });
    answerStream = () => ({
      headers: { "X-Varn-Tokens-Saved": "42", "X-Varn-Memory-Usage": "5" },
      steps: [chunk("direct")],
    });
    await send("hi");
    expect(streams[0].headers.Authorization).toBe("Bearer sk-test");
    expect(streams[0].headers).not.toHaveProperty("X-Varn-Key");
    expect(assistant()).toMatchObject({ content: "direct", tokensSaved: 0 });
    expect(chat().memoryPoints).toEqual([]);
    expect(chat().totalTokensSaved).toBe(0);
  });
});

describe("the chunk listener", () => {
  const line = (o: unknown) => JSON.stringify(o);
  // as a proxy sent it: an error beside an empty delta, inside a 200 stream
  const proxyError = line({
    id: "gen-1",
    error: { code: 400, message: "Token limit reached" },
    object: "chat.completion.chunk",
    choices: [{ index: 0, delta: { role: "assistant", content: "" }, finish_reason: null }],
  });
  const cases: [string, unknown, ReturnType<typeof road.readChunk>][] = [
    ["OpenAI content", chunk("Hi"), { text: "Hi" }],
    [
      "Anthropic delta text",
      line({ type: "content_block_delta", delta: { type: "text_delta", text: "Hey" } }),
      { text: "Hey" },
    ],
    [
      "Anthropic content block text",
      line({ type: "content_block_start", content_block: { type: "text", text: "Yo" } }),
      { text: "Yo" },
    ],
    [
      "a refusal with content null",
      line({ choices: [{ delta: { content: null, refusal: "I'm sorry, I can't assist with that request." } }] }),
      { text: "I'm sorry, I can't assist with that request." },
    ],
    ["content before a refusal", line({ choices: [{ delta: { content: "A", refusal: "B" } }] }), { text: "A" }],
    [
      "an empty content falls through to the refusal",
      line({ choices: [{ delta: { content: "", refusal: "No." } }] }),
      { text: "No." },
    ],
    ["an error object beside an empty delta", proxyError, { error: "Token limit reached" }],
    [
      "an error object beside text",
      line({ error: { message: "quota" }, choices: [{ delta: { content: "x" } }] }),
      { error: "quota" },
    ],
    [
      "Anthropic's error event",
      line({ type: "error", error: { type: "overloaded_error", message: "Overloaded" } }),
      { error: "Overloaded" },
    ],
    ["an error without a message", line({ type: "error" }), { error: "unexpected response" }],
    [
      "an error that is no object is no error",
      line({ error: null, choices: [{ delta: { content: "ok" } }] }),
      { text: "ok" },
    ],
    ["a tool call only", line({ choices: [{ delta: { tool_calls: [{ index: 0, function: { name: "f" } }] } }] }), null],
    ["a role delta", line({ choices: [{ delta: { role: "assistant" } }] }), null],
    ["no JSON", "not json", null],
    ["[DONE]", "[DONE]", null],
    ["JSON that is no object", "42", null],
    ["not a text", { choices: [] }, null],
  ];
  it.each(cases)("%s", (_name, payload, want) => expect(road.readChunk(payload)).toEqual(want));
});

describe("answers that end without text, errors inside the stream, refusals", () => {
  const line = (o: unknown) => JSON.stringify(o);
  const cases: { name: string; steps: StreamAnswer["steps"]; stored: string }[] = [
    {
      name: "an error object after reasoning-only deltas ends the answer with its text; the rest is ignored",
      steps: [
        line({ choices: [{ delta: { reasoning: "thinking" } }] }),
        line({ choices: [{ delta: { content: "" } }] }),
        line({
          id: "gen-1",
          error: { code: 400, message: "Token limit reached" },
          choices: [{ delta: { content: "" } }],
        }),
        chunk("ignored"),
        { readFailure: "Connection reset by peer" },
      ],
      stored: en("chat.apiError") + ": Token limit reached",
    },
    {
      name: "an error after some text replaces the text",
      steps: [
        chunk("Half an "),
        { pauseMs: 40 },
        line({ type: "error", error: { type: "overloaded_error", message: "Overloaded" } }),
        chunk("answer"),
      ],
      stored: en("chat.apiError") + ": Overloaded",
    },
    {
      name: "an error naming a model the provider does not know is classified",
      steps: [line({ type: "error", error: { type: "not_found_error", message: "not_found_error: model: gpt-9" } })],
      stored: en("chat.modelNotFound"),
    },
    {
      name: "a refusal is the answer",
      steps: [
        line({ choices: [{ delta: { role: "assistant", content: null, refusal: "" } }] }),
        line({ choices: [{ delta: { content: null, refusal: "I'm sorry, " } }] }),
        line({ choices: [{ delta: { content: null, refusal: "I can't assist with that request." } }] }),
      ],
      stored: "I'm sorry, I can't assist with that request.",
    },
    {
      name: "a tool call only is stored empty",
      steps: [line({ choices: [{ delta: { tool_calls: [{ index: 0, function: { name: "f", arguments: "{}" } }] } }] })],
      stored: "",
    },
    { name: "a stream that ends before its first delta is stored empty", steps: [], stored: "" },
  ];
  it.each(cases)("$name", async ({ steps, stored: expected }) => {
    answerStream = () => ({ steps });
    const receiving: (string | null)[] = [];
    const off = chatMod.useChatStore.subscribe((s, before) => {
      if (s.receivingId !== before.receivingId) receiving.push(s.receivingId);
    });
    await send("hello");
    off();
    const answer = assistant();
    expect(answer?.content).toBe(expected);
    expect((await storedAnswerNow())?.content).toBe(expected);
    // the answer was being received from its empty row until its stream ended
    expect(receiving).toEqual([answer?.id, null]);
    expect(chat().isLoading).toBe(false);
  });
});

describe("the stream's listeners", () => {
  it("listens to the four events once for the window; events between sends change nothing", async () => {
    const registered: string[] = [];
    bridge.failListenWhen((event) => void registered.push(event));
    answerStream = () => ({ steps: [chunk("first answer")] });
    await send("one");
    // a late stream speaks between the sends
    bridge.events.emitNative("chat-stream-chunk", chunk(" STRAY"));
    bridge.events.emitNative("chat-stream-headers", { "x-varn-tokens-saved": "999" });
    bridge.events.emitNative("chat-stream-done", "");
    await until(() => true);
    answerStream = () => ({ steps: [chunk("second answer")] });
    await send("two");
    expect(registered).toEqual(["chat-stream-chunk", "chat-stream-headers", "chat-stream-error", "chat-stream-done"]);
    expect((await storedNow()).map((m) => [m.role, m.content])).toEqual([
      ["user", "one"],
      ["assistant", "first answer"],
      ["user", "two"],
      ["assistant", "second answer"],
    ]);
    expect(chat().totalTokensSaved).toBe(0);
  });

  it("are ready before the first send once asked for, so the send registers none", async () => {
    const registered: string[] = [];
    bridge.failListenWhen((event) => void registered.push(event));
    road.prepareStreamEvents();
    await until(() => registered.length === 4, "the listeners");
    registered.length = 0;
    await send("hello");
    expect(registered).toEqual([]);
    expect(assistant()?.content).toBe("ok");
  });

  it("a done listener that could not be registered is tried again by the next send", async () => {
    let refuse = true;
    bridge.failListenWhen((event) => (event === "chat-stream-done" && refuse ? "no done event" : undefined));
    await send("one");
    expect(streams).toEqual([]);
    expect(assistant()?.content).toBe(en("chat.apiError") + ": no done event");
    refuse = false;
    answerStream = () => ({ steps: [chunk("streamed")] });
    await send("two");
    expect(streams).toHaveLength(1);
    expect(assistant()?.content).toBe("streamed");
  });
});

describe("titles", () => {
  const cases = [
    { name: "40 characters stay whole", text: "a".repeat(40), title: "a".repeat(40) },
    { name: "41 characters are cut", text: "b".repeat(41), title: "b".repeat(40) + "..." },
  ];
  it.each(cases)("a new conversation: $name", async ({ text, title }) => {
    await send(text);
    expect(chat().conversations[0].title).toBe(title);
  });

  it.each(["New conversation", "Ny samtale"])("%s without a user message is renamed by hand", async (name) => {
    chat().addConversation({ id: "c1", title: name, createdAt: "2025-01-01T00:00:00.000Z", updatedAt: "x" });
    await chat().setActiveConversation("c1", { skipLoad: true });
    await send("The first question");
    expect(chat().conversations[0]).toMatchObject({ title: "The first question", autoTitled: false });
    expect((await persistence.loadConversations())[0]).toMatchObject({ title: "The first question" });
  });

  it("keeps the title of a conversation that already has a user message", async () => {
    chat().addConversation({
      id: "c1",
      title: "New conversation",
      createdAt: "2025-01-01T00:00:00.000Z",
      updatedAt: "x",
    });
    await chat().setActiveConversation("c1", { skipLoad: true });
    await send("one");
    await send("two");
    expect(chat().conversations[0].title).toBe("one");
    expect(assistant()?.firstTurn).toBe(false);
  });
});

describe("sends that stop before the request", () => {
  const cases = [
    {
      name: "an inactive model",
      set: () => chatMod.useChatStore.setState({ selectedModelId: "gone" }),
      key: "chat.modelInactiveError",
    },
    {
      name: "gateway mode without a gateway key",
      set: () => settingsMod.useSettingsStore.setState({ varnApiKey: "" }),
      key: "chat.noVarnKey",
    },
  ];
  it.each(cases)("$name stores one notice", async ({ set, key }) => {
    set();
    await send("hello");
    expect(streams).toEqual([]);
    expect(chat().messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "hello"],
      ["assistant", en(key)],
    ]);
    expect((await storedNow()).map((m) => m.content)).toEqual(["hello", en(key)]);
    expect(chat().isLoading).toBe(false);
    expect(road.isSending()).toBe(false);
  });

  it("ignores empty text, a running send and an open buy-credits dialog", async () => {
    await send("   ");
    settingsMod.useSettingsStore.setState({ showBuyCreditsModal: true });
    await send("hello");
    expect(chat().messages).toEqual([]);
    settingsMod.useSettingsStore.setState({ showBuyCreditsModal: false });
    answerStream = () => ({ steps: [{ pauseMs: 50 }, chunk("one")] });
    const first = send("first");
    await send("second");
    await first;
    expect(
      chat()
        .messages.filter((m) => m.role === "user")
        .map((m) => m.content),
    ).toEqual(["first"]);
  });

  it("shows the command's error when the request cannot be sent", async () => {
    answerStream = (req) => {
      throw `Refusing stream request to unapproved host: ${req.url}`;
    };
    await send("hello");
    const text =
      en("chat.apiError") + ": Refusing stream request to unapproved host: " + GATEWAY + "/v1/chat/completions";
    expect(assistant()?.content).toBe(text);
    expect((await storedAnswer())?.content).toBe(text);
    expect(chat().isLoading).toBe(false);
  });
});

describe("refusals and endings", () => {
  const varnKeyUrl = "https://tolmar.example/api/account/varn-key";
  const cases: {
    name: string;
    answer: StreamAnswer;
    setup?: () => void;
    stored: string;
    shown?: string;
    settle?: () => boolean;
    check?: () => void;
  }[] = [
    {
      name: "402",
      answer: { status: 402, body: '{"error":"insufficient_balance"}' },
      stored: en("chat.insufficientBalance"),
      check: () => expect(settings()).toMatchObject({ showBuyCreditsModal: true, buyCreditsReason: "lowBalance" }),
    },
    {
      name: "429 with its seconds in the body",
      answer: { status: 429, body: '{"retry_after":2.2}' },
      stored: en("rateLimit.body").replace("{seconds}", "3"),
      check: () => expect(settings().rateLimitInfo?.retryAfterSec).toBe(3),
    },
    {
      name: "an invalid gateway key, renewal gives none",
      answer: { status: 401, body: '{"error":{"code":"invalid_varn_key"}}' },
      setup: () => web.on("GET", varnKeyUrl, json(404, {})),
      stored: en("chat.refreshingVarnKey"),
      shown: en("chat.varnKeyFetchFailed"),
      check: () => expect(settings().varnApiKey).toBe(""),
    },
    {
      name: "an invalid gateway key, renewal gives the same key",
      answer: { status: 401, body: "Invalid VARN API key" },
      setup: () => web.on("GET", varnKeyUrl, json(200, { varnKey: "vk-secret-0123456789" })),
      stored: en("chat.refreshingVarnKey"),
      shown: en("chat.varnKeySameAsOld"),
      check: () => expect(settings().varnApiKey).toBe(""),
    },
    {
      name: "an invalid gateway key, renewal gives a new key",
      answer: { status: 401, body: '{"error":"invalid_varn_key"}' },
      setup: () => web.on("GET", varnKeyUrl, json(200, { varnKey: "vk-new-9876543210" })),
      stored: en("chat.refreshingVarnKey"),
      shown: en("chat.varnKeyRefreshedRetry"),
      check: () => {
        expect(settings().varnApiKey).toBe("vk-new-9876543210");
        expect(bridge.credentials.entries.get("VARN_API_KEY")).toBe("vk-new-9876543210");
      },
    },
    {
      name: "another 401, the refresh works",
      answer: { status: 401, body: "token expired" },
      setup: () => {
        bridge.credentials.entries.set("REFRESH_TOKEN", "rt-1");
        web.on(
          "POST",
          "https://tolmar.example/connect/token",
          json(200, { access_token: "at-2", refresh_token: "rt-2", expires_in: 3600 }),
        );
      },
      stored: en("chat.sessionExpired"),
      settle: () => bridge.credentials.entries.get("AUTH_TOKEN") === "at-2",
      check: () => expect(settings().sessionWarning).toBe(false),
    },
    {
      name: "another 401, the refresh fails",
      answer: { status: 401, body: "token expired" },
      setup: () => {
        bridge.credentials.entries.set("REFRESH_TOKEN", "rt-1");
        web.on("POST", "https://tolmar.example/connect/token", json(400, { error: "invalid_grant" }));
      },
      stored: en("chat.sessionExpired"),
      settle: () => settings().sessionWarning,
      check: () => expect(settings().sessionWarning).toBe(true),
    },
    {
      name: "a lost connection after some text",
      answer: { steps: [chunk("partial answer"), { pauseMs: 60 }, { readFailure: "Connection reset by peer" }] },
      stored: en("chatErrors.streamConnectionLost"),
    },
    {
      name: "500 naming an unknown model",
      answer: { status: 500, body: '{"type":"error","error":{"type":"not_found_error","message":"model: gpt-9"}}' },
      stored: en("chat.modelNotFound"),
    },
    {
      name: "an error payload that is no JSON",
      answer: { steps: [] },
      setup: () => {
        answerStream = () => {
          bridge.events.emitNative("chat-stream-error", "upstream exploded");
          return { steps: [] };
        };
      },
      stored: en("chat.apiError") + ": upstream exploded",
    },
  ];

  it.each(cases)("$name", async ({ answer, setup, stored: expected, shown, settle, check }) => {
    answerStream = () => answer;
    setup?.();
    const console_ = captureConsole();
    try {
      await send("hello");
      if (shown) await until(() => assistant()?.content === shown, "the renewal's notice: " + shown);
      else expect(assistant()?.content).toBe(expected);
      if (settle) await until(settle, "the background work");
      check?.();
      expect((await storedAnswer())?.content).toBe(expected);
      expect(chat().isLoading).toBe(false);
      // no console line holds a key or a token
      for (const line of console_.lines) expect(line).not.toMatch(/vk-secret|vk-new|at-1|rt-1/);
    } finally {
      console_.restore();
    }
  });

  const stops = [
    { name: "stop before any text", steps: [{ pauseMs: 60_000 }], stored: en("chat.stopped") },
    {
      name: "stop after some text",
      steps: [chunk("some text"), { pauseMs: 60_000 }, chunk(" never")],
      stored: "some text",
    },
  ];
  it.each(stops)("$name ends the stream at once", async ({ steps, stored: expected }) => {
    answerStream = () => ({ steps });
    const done = send("hello");
    await until(() => bridge.calls.some((c) => c.cmd === "stream_chat_request"), "the request");
    if (expected !== en("chat.stopped")) await until(() => assistant()?.content === expected, "the first text");
    // with the clock held, the stream's minute-long pause never ends: the send ends only by the stop
    fakeTimers();
    road.stop();
    await done;
    expect(bridge.calls.some((c) => c.cmd === "abort_chat_stream")).toBe(true);
    expect(assistant()?.content).toBe(expected);
    expect((await storedAnswer())?.content).toBe(expected);
  });

  it("stop with a backlog not yet typed drops it: the stored answer is the one on screen", async () => {
    answerStream = () => ({ steps: [chunk("b".repeat(200_000)), { pauseMs: 60_000 }] });
    const done = send("hello");
    await until(() => (assistant()?.content.length ?? 0) > 0, "the first typed text");
    fakeTimers();
    road.stop();
    const shown = assistant()?.content ?? "";
    await done;
    expect(shown.length).toBeLessThan(200_000);
    expect(assistant()?.content).toBe(shown);
    expect((await storedAnswer())?.content).toBe(shown);
  });

  it("cuts an answer past the most it keeps, with the notice, never inside a character, and stops the stream", async () => {
    fakeTimers();
    const most = road.MAX_ANSWER_CHARS;
    const front = "a".repeat(most - 1);
    // the last character that fits is the first half of an emoji: the cut comes before it
    answerStream = () => ({ steps: [chunk(front), chunk("😀 over the edge"), { pauseMs: 1_000 }, chunk(" never")] });
    const done = send("a long one");
    await until(() => bridge.calls.some((c) => c.cmd === "stream_chat_request"), "the request");
    await vi.advanceTimersByTimeAsync(45_000);
    await done;
    const expected = front + "\n\n" + en("chatErrors.answerCut");
    expect(bridge.calls.some((c) => c.cmd === "abort_chat_stream")).toBe(true);
    expect(assistant()?.content === expected).toBe(true);
    expect((await storedAnswerNow())?.content === expected).toBe(true);
  });

  const timeouts = [
    { name: "with no text", steps: [{ pauseMs: 200_000 }, chunk("too late")], stored: en("chatErrors.streamTimeout") },
    { name: "with some text", steps: [chunk("partial"), { pauseMs: 200_000 }, chunk(" too late")], stored: "partial" },
  ];
  it.each(timeouts)(
    "the time-out $name aborts the stream and keeps what arrived",
    async ({ steps, stored: expected }) => {
      fakeTimers();
      answerStream = () => ({ steps });
      const done = send("hello");
      await until(() => bridge.calls.some((c) => c.cmd === "stream_chat_request"), "the request");
      await vi.advanceTimersByTimeAsync(119_000);
      expect(bridge.calls.some((c) => c.cmd === "abort_chat_stream")).toBe(false);
      await vi.advanceTimersByTimeAsync(1_100);
      await done;
      expect(bridge.calls.some((c) => c.cmd === "abort_chat_stream")).toBe(true);
      expect((await storedAnswer())?.content).toBe(expected);
      // a later send gets only its own text
      answerStream = () => ({ steps: [chunk("second answer")] });
      const second = send("again");
      await vi.advanceTimersByTimeAsync(200);
      await second;
      expect(assistant()?.content).toBe("second answer");
    },
  );
});

describe("without the event facility", () => {
  const answered = {
    id: "chatcmpl-1",
    choices: [{ message: { role: "assistant", content: "plain answer" }, finish_reason: "stop" }],
    _qrv: { confidence: { score: 88, level: "high" }, compliance: "ok" },
  };
  it("answers through the non-streamed request with the header figures and the body's trust block", async () => {
    bridge.failListenWhen((e) => (e === "chat-stream-error" ? "event facility unavailable" : undefined));
    web.on(
      "POST",
      GATEWAY + "/v1/chat/completions",
      json(200, answered, { "x-varn-tokens-saved": "7", "x-varn-memory-usage": "11", "x-varn-balance-after": "8" }),
    );
    await send("hello");
    expect(streams).toEqual([]);
    const posted = web.requests("POST", GATEWAY + "/v1/chat/completions")[0];
    expect(posted.headers["X-Varn-Budget"]).toBe("3");
    expect(JSON.parse(posted.body as string).stream).not.toBe(true);
    expect(chat().messages.map((m) => m.role)).toEqual(["user", "assistant"]);
    expect(assistant()).toMatchObject({
      content: "plain answer",
      tokensSaved: 7,
      recallCount: 0,
      balanceAfter: 8,
      qrvData: { confidence: 88, level: "high", compliance: "ok" },
      firstTurn: true,
    });
    expect(chat().totalTokensSaved).toBe(7);
    expect(chat().memoryPoints).toEqual([{ turn: 1, memory: 11 }]);
    expect(settings().creditBalance).toBe(8);
    // the listeners registered before the failure are gone
    bridge.events.emitNative("chat-stream-chunk", chunk("late"));
    await until(() => true);
    expect(assistant()?.content).toBe("plain answer");
  });

  const outcomes = [
    { name: "402", answer: json(402, { error: { message: "balance" } }), text: en("chat.insufficientBalance") },
    {
      name: "429 with Retry-After",
      answer: json(429, {}, { "retry-after": "90" }),
      text: en("rateLimit.body").replace("{seconds}", "90"),
    },
    {
      name: "an error body",
      answer: json(400, { error: { message: "forbidden_for_customer_type" } }),
      text: en("chat.modelNotAllowed"),
    },
    {
      name: "neither choices nor error",
      answer: json(200, { id: "x" }),
      text: en("chat.apiError") + ": Unexpected response shape",
    },
  ];
  it.each(outcomes)("$name", async ({ answer, text }) => {
    bridge.failListenWhen(() => "event facility unavailable");
    web.on("POST", GATEWAY + "/v1/chat/completions", answer);
    await send("hello");
    expect(assistant()?.content).toBe(text);
    expect((await storedAnswerNow())?.content).toBe(text);
  });
});
