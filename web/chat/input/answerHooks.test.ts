// Saving an answer to the file a prompt names (real files, never one replaced), and the
// automatic title at the fifth user message, on the test rig.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "@/chat/records";
import type { ApiRequest } from "@/lib/bridge";
import { chunk, GATEWAY, GATEWAY_KEY, openChatRig, type ChatRig } from "../../test/chatRig";
import { json } from "../../test/services";

let rig: ChatRig;
let hooks: typeof import("./answerHooks");
let dir: string;
beforeEach(async () => {
  rig = await openChatRig();
  hooks = await import("./answerHooks");
  dir = join(rig.data.dir, "files");
  mkdirSync(dir);
});
afterEach(async () => {
  hooks.useSaveChip.getState().dismiss();
  await rig.close();
});

const chip = () => hooks.useSaveChip.getState().chip;
const STAMP = "20260105-070809";
const writes = () => rig.bridge.calls.filter((c) => c.cmd === "write_text_file_with_dirs");

describe("saveAnswerToFile", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: new Date(2026, 0, 5, 7, 8, 9) });
  });

  it("writes into a named folder, creating it, and into the home folder for ~", async () => {
    await hooks.saveAnswerToFile({ path: join(dir, "ut"), verb: "lagre" }, "# Svar\n\nTekst");
    const target = join(dir, "ut", `varn-svar-${STAMP}.md`);
    expect(readFileSync(target, "utf8")).toBe("# Svar\n\nTekst");
    expect(chip()).toEqual({ state: "ok", path: target });

    await hooks.saveAnswerToFile({ path: "~/ut", verb: "lagre" }, "hjemme");
    const home = join(rig.data.dir, "home", "ut", `varn-svar-${STAMP}.md`);
    expect(readFileSync(home, "utf8")).toBe("hjemme");
    // the file commands never see a "~" path
    expect(rig.bridge.calls.filter((c) => String(c.args.path ?? "").includes("~"))).toEqual([]);
  });

  it("never replaces an existing file: a sibling beside it, then -2", async () => {
    const named = join(dir, "notes.md");
    writeFileSync(named, "old bytes \u00e6\u00f8\u00e5");
    await hooks.saveAnswerToFile({ path: named, verb: "save" }, "first answer");
    await hooks.saveAnswerToFile({ path: named, verb: "save" }, "second answer");
    expect(readFileSync(named, "utf8")).toBe("old bytes \u00e6\u00f8\u00e5");
    const sibling = join(dir, `notes-varn-svar-${STAMP}.md`);
    const second = join(dir, `notes-varn-svar-${STAMP}-2.md`);
    expect(readFileSync(sibling, "utf8")).toBe("first answer");
    expect(readFileSync(second, "utf8")).toBe("second answer");
    expect(chip()).toEqual({ state: "ok", path: second });

    // the folder rule's own name gets the same guard
    await hooks.saveAnswerToFile({ path: dir, verb: "save" }, "a");
    await hooks.saveAnswerToFile({ path: dir, verb: "save" }, "b");
    expect(
      readdirSync(dir)
        .filter((n) => n.startsWith("varn-svar-"))
        .sort(),
    ).toEqual([`varn-svar-${STAMP}-2.md`, `varn-svar-${STAMP}.md`]);
  });

  it.each([
    ["a drive-letter path", "C:\\Users\\ola\\a.md", "Not an absolute path on this system: C:\\Users\\ola\\a.md"],
    ["a relative path", "notes/a.md", "Not an absolute path on this system: notes/a.md"],
    ["a system folder", "/etc/vhx-answer.md", "Path is in the system-protected list: /etc/vhx-answer.md"],
    ["a program folder", "/usr/bin/vhx-answer.md", "Path is in the system-protected list: /usr/bin/vhx-answer.md"],
  ])("refuses %s with the error chip", async (_name, path, error) => {
    await hooks.saveAnswerToFile({ path, verb: "save" }, "text");
    expect(chip()).toEqual({ state: "err", error });
    expect(writes()).toEqual([]);
  });

  it("shows the ok chip for 6 s and the error chip for 12 s; dismiss removes it at once", async () => {
    await hooks.saveAnswerToFile({ path: join(dir, "a.md"), verb: "save" }, "x");
    expect(chip()?.state).toBe("ok");
    vi.advanceTimersByTime(5_999);
    expect(chip()?.state).toBe("ok");
    vi.advanceTimersByTime(1);
    expect(chip()).toBeNull();

    await hooks.saveAnswerToFile({ path: "D:\\a.md", verb: "save" }, "x");
    vi.advanceTimersByTime(11_999);
    expect(chip()?.state).toBe("err");
    vi.advanceTimersByTime(1);
    expect(chip()).toBeNull();

    await hooks.saveAnswerToFile({ path: join(dir, "b.md"), verb: "save" }, "x");
    hooks.useSaveChip.getState().dismiss();
    expect(chip()).toBeNull();
    // a later chip is not cut short by the earlier one's timer
    await hooks.saveAnswerToFile({ path: join(dir, "c.md"), verb: "save" }, "x");
    vi.advanceTimersByTime(3_000);
    await hooks.saveAnswerToFile({ path: "E:\\x.md", verb: "save" }, "x");
    vi.advanceTimersByTime(3_001);
    expect(chip()?.state).toBe("err");
  });

  it("does nothing for an empty answer", async () => {
    await hooks.saveAnswerToFile({ path: join(dir, "a.md"), verb: "save" }, " \n\t");
    expect(chip()).toBeNull();
    expect(existsSync(join(dir, "a.md"))).toBe(false);
  });
});

describe("the send road saves the answer as received", () => {
  it("keeps the gateway's tag lines in the file while the stored answer drops them", async () => {
    const target = join(dir, "svar.md");
    rig.answer(() => ({ steps: [chunk("[CTX] turn 2\n"), chunk("Svaret er 42.")] }));
    await rig.road.send({ text: `Regn ut og lagre svaret i ${target}`, attachments: [], t: (k) => k, clearInput() {} });
    await vi.waitFor(() => expect(existsSync(target)).toBe(true));
    expect(readFileSync(target, "utf8")).toBe("[CTX] turn 2\nSvaret er 42.");
    const convId = rig.chat.useChatStore.getState().activeConversationId as string;
    const stored = (await rig.persistence.loadMessages(convId)).find((m) => m.role === "assistant");
    expect(stored?.content).toBe("Svaret er 42.");
  });
});

// --- the automatic title ---------------------------------------------------------------------

const CONV = "conv-1";
let n = 0;
const message = (role: "user" | "assistant", content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: `m${++n}`,
  convId: CONV,
  role,
  content,
  tokensSaved: 0,
  recallCount: 0,
  ts: "2026-01-05T07:00:00.000Z",
  ...extra,
});
/** A conversation with `users` user messages, each answered. */
const turns = (users: number, extra: Partial<ChatMessage> = {}) =>
  Array.from({ length: users }, (_, i) => [
    message("user", `spørsmål ${i + 1} ` + "x".repeat(500)),
    message("assistant", `svar ${i + 1}`, extra),
  ]).flat();

describe("maybeAutoTitle", () => {
  const titleRequests = () => rig.web.log.filter((r) => r.url.endsWith("/v1/chat/completions"));
  const titleReply = (content: string, status = 200) =>
    rig.web.on("POST", `${GATEWAY}/v1/chat/completions`, json(status, { choices: [{ message: { content } }] }));
  const chat = () => rig.chat.useChatStore.getState();
  const open = (autoTitled?: boolean) =>
    chat().addConversation({ id: CONV, title: "Provisorisk", createdAt: "x", updatedAt: "x", autoTitled });
  const title = () => chat().conversations.find((c) => c.id === CONV)?.title;

  it("asks once, at the fifth user message, for a title from the last four turns", async () => {
    open();
    titleReply('"Title: Hyttebudsjett for sommeren!"');
    for (const users of [4, 6]) await hooks.maybeAutoTitle(CONV, turns(users));
    expect(titleRequests()).toEqual([]);
    const five = turns(5);
    await hooks.maybeAutoTitle(CONV, [...five, message("user", "elsewhere", { convId: "other" })]);
    expect(title()).toBe("Hyttebudsjett for sommeren");
    expect(chat().conversations.find((c) => c.id === CONV)?.autoTitled).toBe(true);
    expect(await rig.chat.afterQueuedWrites(() => rig.persistence.loadConversations())).toContainEqual(
      expect.objectContaining({ id: CONV, title: "Hyttebudsjett for sommeren" }),
    );

    const [req] = titleRequests() as [ApiRequest];
    expect(req.headers["X-Varn-Key"]).toBe(GATEWAY_KEY);
    const body = JSON.parse(req.body as string) as {
      model: string;
      messages: { role: string; content: string }[];
      stream?: boolean;
    };
    expect(body.model).toBe("gpt-4o-mini");
    expect(body.stream).toBeUndefined();
    expect(body.messages[0]).toEqual({ role: "system", content: hooks.TITLE_INSTRUCTIONS });
    expect(body.messages.slice(1, 5).map((m) => m.role)).toEqual(["user", "assistant", "user", "assistant"]);
    expect(body.messages[1].content).toBe(five[6].content.slice(0, 400));
    expect(body.messages[5]).toEqual({ role: "user", content: hooks.TITLE_REQUEST });
  });

  it("never titles a conversation renamed by hand, nor one renamed while the title was asked", async () => {
    open(false);
    titleReply("Ny tittel");
    await hooks.maybeAutoTitle(CONV, turns(5));
    expect(titleRequests()).toEqual([]);

    chat().deleteConversation?.(CONV);
    rig.chat.useChatStore.setState({ conversations: [] });
    open();
    rig.web.on("POST", `${GATEWAY}/v1/chat/completions`, () => {
      chat().renameConversation(CONV, "Mitt navn");
      return json(200, { choices: [{ message: { content: "Ny tittel" } }] });
    });
    await hooks.maybeAutoTitle(CONV, turns(5));
    expect(title()).toBe("Mitt navn");
  });

  it.each([
    ["a non-2xx answer", () => titleReply("Tittel", 500)],
    ["a one-character title", () => titleReply("A")],
    ["no choices", () => rig.web.on("POST", `${GATEWAY}/v1/chat/completions`, json(200, { choices: [] }))],
    [
      "a failed request",
      () => rig.web.on("POST", `${GATEWAY}/v1/chat/completions`, () => Promise.reject("Failed to connect")),
    ],
    [
      "no gateway key anywhere",
      () => {
        rig.settings.useSettingsStore.setState({ varnApiKey: "" });
        titleReply("Tittel");
      },
    ],
    [
      "a failing credential store",
      () => {
        rig.settings.useSettingsStore.setState({ varnApiKey: "" });
        rig.bridge.credentials.failWhen((op, key) => (op === "get" && key === "VARN_API_KEY" ? "locked" : undefined));
        titleReply("Tittel");
      },
    ],
  ])("leaves the title silently on %s", async (_name, arrange) => {
    open();
    arrange();
    const errors = vi.spyOn(console, "error");
    await hooks.maybeAutoTitle(CONV, turns(5));
    expect(title()).toBe("Provisorisk");
    expect(errors).not.toHaveBeenCalled();
  });

  it("reads the store's messages when it is given only the conversation", async () => {
    open();
    titleReply("Fra butikken");
    chat().setMessages(turns(4));
    await hooks.maybeAutoTitle(CONV);
    expect(titleRequests()).toEqual([]);
    chat().setMessages(turns(5));
    await hooks.maybeAutoTitle(CONV);
    expect(title()).toBe("Fra butikken");
    await hooks.maybeAutoTitle("");
    expect(titleRequests()).toHaveLength(1);
  });

  it("takes the gateway key from the credential store when the settings hold none", async () => {
    rig.settings.useSettingsStore.setState({ varnApiKey: "" });
    rig.bridge.credentials.entries.set("VARN_API_KEY", "vk-from-store-000");
    open();
    titleReply("Fra lageret");
    await hooks.maybeAutoTitle(CONV, turns(5));
    expect(title()).toBe("Fra lageret");
    expect(titleRequests()[0].headers["X-Varn-Key"]).toBe("vk-from-store-000");
  });

  it("asks the provider in direct mode, with the provider key and the model that answered", async () => {
    rig.settings.useSettingsStore.setState({
      apiMode: "own-key",
      useProxy: false,
      providerKeys: [
        { provider: "anthropic", key: "", active: true },
        { provider: "openai", key: "sk-direct-123", active: true },
      ],
    });
    rig.web.on(
      "GET",
      "https://tolmar.example/api/catalog/v1/bootstrap",
      json(200, {
        providers: [
          { id: "openai", display_name: "OpenAI", api_base_url: "https://api.openai.com", api_key_prefix: "sk-" },
        ],
        models: [{ id: "gpt-4o-mini", provider_id: "openai" }],
        defaults: { openai: "gpt-4o-mini" },
        categories: [],
      }),
    );
    rig.web.on(
      "POST",
      "https://api.openai.com/v1/chat/completions",
      json(200, { choices: [{ message: { content: "Direkte tittel" } }] }),
    );
    open();
    await hooks.maybeAutoTitle(CONV, turns(5, { modelUsed: "gpt-4o-mini" }));
    expect(title()).toBe("Direkte tittel");
    const [req] = titleRequests();
    expect(req.url).toBe("https://api.openai.com/v1/chat/completions");
    expect(req.headers.Authorization).toBe("Bearer sk-direct-123");
    expect(req.headers).not.toHaveProperty("X-Varn-Key");
    expect(JSON.parse(req.body as string).model).toBe("gpt-4o-mini");

    // no usable key: no title and no request
    rig.settings.useSettingsStore.setState({ providerKeys: [{ provider: "openai", key: "sk-off", active: false }] });
    rig.chat.useChatStore.setState({ conversations: [] });
    open();
    await hooks.maybeAutoTitle(CONV, turns(5));
    expect(titleRequests()).toHaveLength(1);
  });
});
