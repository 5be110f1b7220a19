// The road of one chat message in the main window: the input bar's send action stores the prompt,
// builds the request, streams the answer through the native side's stream command and its four
// events, types it into the conversation, takes the answer's figures from the gateway's headers,
// handles the gateway's refusals and stores the finished answer. Also the stop action and the
// non-streamed road for a page whose event facility cannot be reached.
//
// One input bar sends at a time: the state below is that input bar's, kept at module level so a
// stream outlives the input bar being shown again.
import { combineQrv, parseGatewayHeaders, parseQrvBody, type HeaderMap } from "@/chat/headerParser";
import { detectSaveToFileRequest, maybeAutoTitle, saveAnswerToFile, type SaveRequest } from "@/chat/input/answerHooks";
import type { ChatMessage, Conversation } from "@/chat/records";
import {
  buildVarnProxyHeaders,
  chatCompletion,
  detectProvider,
  getProviderBaseURL,
  type ChatMessageInput,
} from "@/lib/api";
import { getBillingSettings } from "@/lib/billingSettings";
import { commands, errorText, hasBridge, listen, type ApiRequest, type UnlistenFn } from "@/lib/bridge";
import { buildVhxSystemPrompt } from "@/lib/systemPrompt";
import { type TranslationKey } from "@/shell/i18n/dictionary";
import { stripOrvekTags, useChatStore } from "@/store/chatStore";
import { useKnowledgeStore } from "@/store/knowledgeStore";
import { useModelStore } from "@/store/modelStore";
import { getGatewayEndpoint, useSettingsStore } from "@/store/settingsStore";
import { classifyChatError, parseRetryAfter } from "../chatErrors";
import { createTypewriter, TICK_MS } from "../typewriter";
import {
  STREAM_TIME_LIMIT_MS,
  MAX_ANSWER_CHARS,
  STREAM_EVENTS,
  PINNED_INTRO,
  NEW_CONVERSATION_TITLES,
  nowIso,
  newId,
  sleep,
  provisionalTitle,
  messageContent,
  readChunk,
  streamedFields,
  answeredFields,
  isInvalidKeyBody,
  conversationMessageCount,
  type SendInput,
  type Translate,
} from "./messages";
import { renewGatewayKey, renewSession } from "./renewals";

export {
  messageContent,
  provisionalTitle,
  MAX_ANSWER_CHARS,
  readChunk,
  STREAM_EVENTS,
  STREAM_TIME_LIMIT_MS,
  streamedFields,
  type Attachment,
  type StreamChunk,
  type SendInput,
  type Translate,
} from "./messages";

// --- working state of the input bar --------------------------------------------------------

interface RunningStream {
  messageId: string;
  convId: string;
  /** the answer as it will be stored: every typed character and every figure */
  answer: ChatMessage;
  /** set by the stop action */
  stopped: boolean;
  /** whether chunks are still taken (not after a stop, the time-out's abort or an error in the stream) */
  accepting: boolean;
  /** an error inside the stream has made the answer final: the rest of the stream is ignored */
  failed: boolean;
  /** stops the typewriter and drops what it holds */
  dropPending(): void;
  /** ends the wait (a second call does nothing) */
  endWait(): void;
  t: Translate;
}

let sending = false;
let rememberedSave: SaveRequest | null = null;
let running: RunningStream | null = null;

// --- the stream's events ---------------------------------------------------------------------

/** What the send being awaited does with each of the stream's events. */
interface StreamHandlers {
  chunk(payload: unknown): void;
  headers(payload: unknown): void;
  error(payload: unknown): void;
  done(): void;
}

// The four events are listened to once for the window, ahead of the first send, and each goes to
// the send that is listening at that moment; between sends they go nowhere. So a send asks the
// native side for nothing before its request but the request itself.
let listening: StreamHandlers | null = null;
let answers: Promise<void> | null = null; // chunks, headers and errors
let ends: Promise<void> | null = null; // the done event

function listenOnce(entries: [string, (payload: unknown) => void][], forget: () => void): Promise<void> {
  const registered = (async () => {
    if (!hasBridge()) throw new Error("native bridge unavailable");
    await listenAll(entries);
  })();
  // a failed registration is tried again by the next send
  registered.catch(forget);
  return registered;
}

function answerListeners(): Promise<void> {
  answers ??= listenOnce(
    [
      [STREAM_EVENTS.chunk, (p) => listening?.chunk(p)],
      [STREAM_EVENTS.headers, (p) => listening?.headers(p)],
      [STREAM_EVENTS.error, (p) => listening?.error(p)],
    ],
    () => (answers = null),
  );
  return answers;
}

function doneListener(): Promise<void> {
  ends ??= listenOnce([[STREAM_EVENTS.done, () => listening?.done()]], () => (ends = null));
  return ends;
}

/**
 * Registers the listeners of the stream's events before the first send needs them (the input bar
 * calls it as it is shown); a failure here is only logged, and the send tries again.
 */
export function prepareStreamEvents(): void {
  void answerListeners()
    .then(doneListener)
    .catch((e) => console.warn("[InputBar] stream events not ready yet:", errorText(e)));
}

/** Whether a send is running (from its first checks until it has finished). */
export function isSending(): boolean {
  return sending;
}

// --- the send action -----------------------------------------------------------------------

interface Road {
  t: Translate;
  convId: string;
  selectedModelId: string;
  firstTurnCandidate: boolean;
  gateway: boolean;
  key: string;
  baseUrl: string;
  prompt: ChatMessageInput[];
  /** the send headers, complete once the customer type is known */
  sendHeaders: Promise<Record<string, string>>;
  /** the authorisation headers, asked for as the send begins (a failure is the stream's to report) */
  auth: Promise<Record<string, string>>;
  isOpen(): boolean;
}

/** The send action: no-op when the text is empty or a send is running. */
export async function send(input: SendInput): Promise<void> {
  const text = input.text.trim();
  const chat = useChatStore.getState();
  if (!text || chat.isLoading || sending) return;
  rememberedSave = detectSaveToFileRequest(text);
  if (useSettingsStore.getState().showBuyCreditsModal) return;

  sending = true;
  try {
    await runSend(text, input);
  } finally {
    sending = false;
    useChatStore.getState().setLoading(false);
  }
}

async function runSend(text: string, input: SendInput): Promise<void> {
  const { t } = input;
  const snapshot = useChatStore.getState();
  const { messages, selectedModelId, budgetLevel } = snapshot;
  const title = provisionalTitle(text);

  let convId = snapshot.activeConversationId;
  if (convId === null) {
    const now = nowIso();
    const conversation: Conversation = { id: newId(), title, createdAt: now, updatedAt: now };
    convId = conversation.id;
    snapshot.addConversation(conversation);
    await snapshot.setActiveConversation(conversation.id, { skipLoad: true });
  } else {
    const open = snapshot.conversations.find((c) => c.id === convId);
    const hasUserMessage = messages.some((m) => m.convId === convId && m.role === "user");
    if (open && NEW_CONVERSATION_TITLES.has(open.title) && !hasUserMessage) snapshot.renameConversation(convId, title);
  }
  const id = convId;
  const isOpen = () => useChatStore.getState().activeConversationId === id;

  const content = messageContent(text, input.attachments);
  const firstTurnCandidate = !messages.some((m) => m.convId === id && m.role === "user");
  const userMessage: ChatMessage = {
    id: newId(),
    convId: id,
    role: "user",
    content,
    tokensSaved: 0,
    recallCount: 0,
    ts: nowIso(),
  };
  useChatStore.getState().addMessage(userMessage);
  input.clearInput();

  const settingsNow = useSettingsStore.getState();
  const prompt: ChatMessageInput[] = [{ role: "system", content: buildVhxSystemPrompt(settingsNow.language) }];
  const pinned = useKnowledgeStore.getState().getPinnedContent();
  if (pinned) prompt.push({ role: "system", content: PINNED_INTRO + "\n\n" + pinned });
  for (const m of [...messages, userMessage]) prompt.push({ role: m.role, content: m.content });

  const notice = (key: TranslationKey) =>
    useChatStore.getState().addMessage({
      id: newId(),
      convId: id,
      role: "assistant",
      content: t(key),
      tokensSaved: 0,
      recallCount: 0,
      ts: nowIso(),
    });

  const models = useModelStore.getState();
  const model = models.models.find((m) => m.id === selectedModelId);
  if (!models.getDisplayableModels().some((m) => m.id === selectedModelId && !m.disabledReason)) {
    notice("chat.modelInactiveError");
    return;
  }

  const settings = useSettingsStore.getState();
  const usable = settings.providerKeys.filter((k) => k.key && k.active);
  const providerEntry = usable.find((k) => k.provider === model?.providerKey) ?? usable[0];
  const gateway = settings.apiMode === "varn-credits" || settings.useProxy;
  let key: string;
  let baseUrl: string;
  if (gateway) {
    if (!settings.varnApiKey) {
      notice("chat.noVarnKey");
      return;
    }
    key = settings.varnApiKey;
    baseUrl = getGatewayEndpoint();
  } else {
    key = providerEntry?.key ?? "";
    const provider = key ? await detectProvider(key) : null;
    baseUrl = (provider ? await getProviderBaseURL(provider) : null) ?? "";
  }
  if (!key) {
    notice("chat.noApiKey");
    return;
  }

  useChatStore.getState().setLoading(true);
  const fixedHeaders: Record<string, string> = {
    "X-Varn-Budget": String(budgetLevel),
    "X-Client-Request-Id": newId(),
    "X-Varn-Conversation-Id": id,
  };
  if (pinned) fixedHeaders["X-Varn-Preserve-System"] = "1";
  // The customer type and the access token are asked for now, and waited for only where the
  // request is put together: the listeners and the answer's row do not wait for them.
  const sendHeaders = getBillingSettings().then(
    (b) => (b.customerType === "api" ? { ...fixedHeaders, "X-Payment-Method": "own-key" } : fixedHeaders),
    // without the customer type the header stays out
    () => fixedHeaders,
  );
  const auth = gateway ? buildVarnProxyHeaders(key) : Promise.resolve({ Authorization: "Bearer " + key });
  auth.catch(() => undefined); // reported when the request is built

  const road: Road = {
    t,
    convId: id,
    selectedModelId,
    firstTurnCandidate,
    gateway,
    key,
    baseUrl,
    prompt,
    sendHeaders,
    auth,
    isOpen,
  };
  await stream(road);
}

/** Registers the listeners in order; on a failure removes those already registered and throws. */
async function listenAll(entries: [string, (payload: unknown) => void][]): Promise<UnlistenFn[]> {
  const done: UnlistenFn[] = [];
  try {
    for (const [event, handler] of entries) done.push(await listen(event, (e) => handler(e.payload)));
  } catch (e) {
    for (const u of done) await u().catch(() => undefined);
    throw e;
  }
  return done;
}

async function stream(road: Road): Promise<void> {
  const { t, convId, isOpen } = road;
  const chat = () => useChatStore.getState();

  // until the assistant message exists, a failure to reach the event facility means the
  // non-streamed road; the handlers below look up the running stream when an event arrives
  let invoked = false;
  let s: RunningStream | null = null;
  const typewriter = createTypewriter((text) => {
    if (!s) return;
    s.answer.content += text;
    if (isOpen()) chat().typeIntoMessage(s.messageId, text);
  });
  const replace = (text: string) => {
    if (!s) return;
    s.answer.content = text;
    if (isOpen()) chat().updateMessage(s.messageId, { content: text });
  };
  const append = (text: string) => {
    if (!s) return;
    s.answer.content += text;
    if (isOpen()) chat().updateMessageContent(s.messageId, text);
  };

  let received = 0; // characters taken from this stream's chunks
  const onChunk = (payload: unknown) => {
    // before this send's request was handed over, events belong to an earlier stream
    if (!invoked || !s || !s.accepting) return;
    const read = readChunk(payload);
    if (read === null) return;
    if ("text" in read) {
      const delta = read.text;
      const room = MAX_ANSWER_CHARS - received;
      if (delta.length <= room) {
        received += delta.length;
        typewriter.push(delta);
        return;
      }
      // past the most one answer may hold: the answer ends here, never between a surrogate pair
      let end = room;
      const last = delta.charCodeAt(end - 1);
      if (end > 0 && last >= 0xd800 && last <= 0xdbff) end--;
      received = MAX_ANSWER_CHARS;
      typewriter.push(delta.slice(0, end) + "\n\n" + t("chatErrors.answerCut"));
      s.accepting = false;
      console.warn("[InputBar] the answer passed", MAX_ANSWER_CHARS, "characters and was cut");
      void commands.abortChatStream().catch((e) => console.warn("[InputBar] abort failed:", errorText(e)));
      s.endWait();
      return;
    }
    // an error inside a successful answer ends it as a refused one would: its text is the answer
    console.warn("[InputBar] error inside the stream:", read.error);
    typewriter.clear();
    s.accepting = false;
    s.failed = true;
    replace(classifyChatError(read.error, { isProxyMode: road.gateway, t }));
  };
  const onHeaders = (payload: unknown) => {
    if (!invoked || !s || !road.gateway) return;
    const meta = parseGatewayHeaders(payload as HeaderMap);
    const fields = streamedFields(meta, road.firstTurnCandidate);
    Object.assign(s.answer, fields);
    if (!isOpen()) return;
    const c = chat();
    if (meta.tokensSaved > 0) c.addTokensSaved(meta.tokensSaved);
    if (meta.costSaved > 0) c.addCostSaved(meta.costSaved);
    if (meta.memoryUsage > 0) {
      const point = { turn: conversationMessageCount(convId), memory: meta.memoryUsage } as {
        turn: number;
        memory: number;
        compressionRatio?: number;
      };
      if (meta.compressionRatio !== 0) point.compressionRatio = meta.compressionRatio;
      c.addMemoryPoint(point);
    }
    if (meta.balanceAfter !== null) useSettingsStore.getState().setCreditBalance(meta.balanceAfter);
    c.updateMessage(s.messageId, fields);
  };
  const onError = (payload: unknown) => {
    if (!invoked || !s || s.failed) return;
    typewriter.clear();
    console.warn("[InputBar] chat-stream-error payload:", payload);
    onStreamError(road, s, typeof payload === "string" ? payload : JSON.stringify(payload ?? ""), replace);
  };

  const handlers: StreamHandlers = { chunk: onChunk, headers: onHeaders, error: onError, done: () => undefined };
  try {
    await answerListeners();
  } catch (e) {
    console.warn("[InputBar] stream events unavailable, answering without streaming:", errorText(e));
    await answerWithoutStreaming(road);
    return;
  }
  listening = handlers;

  const assistant: ChatMessage = {
    id: newId(),
    convId,
    role: "assistant",
    content: "",
    modelUsed: road.selectedModelId,
    tokensSaved: 0,
    recallCount: 0,
    ts: nowIso(),
  };
  chat().addMessage(assistant);
  chat().setReceiving(assistant.id);

  let timer: ReturnType<typeof setTimeout> | null = null;
  let finish!: () => void;
  const waited = new Promise<void>((r) => (finish = r));
  const running_: RunningStream = {
    messageId: assistant.id,
    convId,
    answer: { ...assistant },
    stopped: false,
    accepting: true,
    failed: false,
    dropPending: () => typewriter.clear(),
    endWait() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      finish();
    },
    t,
  };
  s = running_;
  running = running_;

  try {
    timer = setTimeout(() => {
      timer = null;
      if (running_.answer.content === "") replace(t("chatErrors.streamTimeout"));
      // the native side would go on reading; what reached the page before this is still typed
      running_.accepting = false;
      void commands.abortChatStream().catch((e) => console.warn("[InputBar] abort failed:", errorText(e)));
      running_.endWait();
    }, STREAM_TIME_LIMIT_MS);
    try {
      handlers.done = () => invoked && running_.endWait();
      await doneListener();
      const [auth, sendHeaders] = await Promise.all([road.auth, road.sendHeaders]);
      const req: ApiRequest = {
        url: road.baseUrl + "/v1/chat/completions",
        method: "POST",
        headers: { "Content-Type": "application/json", ...auth, ...sendHeaders },
        body: JSON.stringify({ model: road.selectedModelId, messages: road.prompt, stream: true }),
      };
      if (running_.stopped) {
        // stopped while the request was being prepared: nothing to abort, nothing to send
        running_.endWait();
      } else {
        invoked = true;
        commands.streamChatRequest(req).catch((e) => {
          append(t("chat.apiError") + ": " + errorText(e));
          running_.endWait();
        });
      }
    } catch (e) {
      console.error("[InputBar] Failed to register done listener:", errorText(e));
      replace(t("chat.apiError") + ": " + errorText(e));
      running_.endWait();
    }
    await waited;

    while (typewriter.pendingLength() > 0) await sleep(TICK_MS);

    if (rememberedSave) {
      const request = rememberedSave;
      void saveAnswerToFile(request, running_.answer.content).catch((e) =>
        console.warn("[InputBar] saving the answer to a file failed:", errorText(e)),
      );
    }
  } finally {
    typewriter.clear();
    chat().settleStreaming();
    if (chat().receivingId === assistant.id) chat().setReceiving(null);
    if (listening === handlers) listening = null;
    if (running === running_) running = null;
    s = null;
    if (timer !== null) clearTimeout(timer);
  }

  const stored = { ...running_.answer, content: stripOrvekTags(running_.answer.content) };
  // a failure is said and marked on the answer, and the store writes it again later
  await chat().storeMessage(stored);
  void maybeAutoTitle(convId, chat().messages).catch((e) =>
    console.warn("[InputBar] automatic title failed:", errorText(e)),
  );
}

function onStreamError(road: Road, s: RunningStream, payload: string, replace: (text: string) => void): void {
  const { t, isOpen } = road;
  let status = 0;
  let body = payload;
  let kind: string | undefined;
  try {
    const p: unknown = JSON.parse(payload);
    if (typeof p === "object" && p !== null) {
      const r = p as Record<string, unknown>;
      if (typeof r.status === "number") {
        status = r.status;
        body = typeof r.body === "string" ? r.body : "";
      }
      if (typeof r.kind === "string") {
        kind = r.kind;
        body = typeof r.detail === "string" ? r.detail : "";
      }
    }
  } catch {
    // no JSON: a body with status 0
  }

  if (kind === "stream_io") return replace(t("chatErrors.streamConnectionLost"));
  if (status === 402) {
    replace(t("chat.insufficientBalance"));
    s.answer.tokensSaved = 0;
    s.answer.recallCount = 0;
    if (isOpen()) {
      useChatStore.getState().updateMessage(s.messageId, { tokensSaved: 0, recallCount: 0 });
      useSettingsStore.getState().setShowBuyCreditsModal(true, "lowBalance");
    }
    return;
  }
  if (status === 429) {
    const seconds = parseRetryAfter(payload);
    replace(t("rateLimit.body").replace("{seconds}", String(seconds)));
    if (isOpen()) useSettingsStore.getState().setRateLimitInfo({ retryAfterSec: seconds });
    return;
  }
  if (status === 401 && isInvalidKeyBody(body)) {
    replace(t("chat.refreshingVarnKey"));
    const messageId = s.messageId;
    // the stored answer keeps the first notice; the later one is only shown
    void renewGatewayKey(t)
      .catch((e) => {
        console.warn("[InputBar] VARN auto-recovery failed:", errorText(e));
        return t("chat.varnKeyFetchFailed");
      })
      .then((text) => {
        if (isOpen()) useChatStore.getState().updateMessage(messageId, { content: text });
      });
    return;
  }
  if (status === 401) {
    replace(t("chat.sessionExpired"));
    renewSession();
    return;
  }
  const text = classifyChatError(body, { isProxyMode: road.gateway, t });
  s.answer.content += text;
  if (isOpen()) useChatStore.getState().updateMessageContent(s.messageId, text);
}

// --- without streaming ---------------------------------------------------------------------

async function answerWithoutStreaming(road: Road): Promise<void> {
  const { t, convId, gateway } = road;
  const add = (content: string, fields: Partial<ChatMessage> = {}) =>
    useChatStore.getState().addMessage({
      id: newId(),
      convId,
      role: "assistant",
      content,
      modelUsed: road.selectedModelId,
      tokensSaved: 0,
      recallCount: 0,
      ts: nowIso(),
      ...fields,
    });
  try {
    const { data, headers, status } = await chatCompletion(
      road.baseUrl,
      road.key,
      road.prompt,
      road.selectedModelId,
      await road.sendHeaders,
    );
    if (status === 402) {
      add(t("chat.insufficientBalance"));
      if (road.isOpen()) useSettingsStore.getState().setShowBuyCreditsModal(true, "lowBalance");
      return;
    }
    if (status === 429) {
      const seconds = parseRetryAfter(headers);
      add(t("rateLimit.body").replace("{seconds}", String(seconds)));
      useSettingsStore.getState().setRateLimitInfo({ retryAfterSec: seconds });
      return;
    }
    if (status === 401) {
      if (isInvalidKeyBody(JSON.stringify(data))) {
        add(t("chat.refreshingVarnKey"));
        void renewGatewayKey(t).then(
          (text) => add(text),
          (e) => console.warn("[InputBar] VARN auto-recovery failed:", errorText(e)),
        );
      } else {
        add(t("chat.sessionExpired"));
        renewSession();
      }
      return;
    }
    const meta = gateway ? parseGatewayHeaders(headers) : null;
    if (meta) {
      const c = useChatStore.getState();
      if (meta.tokensSaved > 0) c.addTokensSaved(meta.tokensSaved);
      if (meta.costSaved > 0) c.addCostSaved(meta.costSaved);
      if (meta.memoryUsage > 0) c.addMemoryPoint({ turn: conversationMessageCount(convId), memory: meta.memoryUsage });
      if (meta.balanceAfter !== null) useSettingsStore.getState().setCreditBalance(meta.balanceAfter);
    }
    if (Array.isArray(data.choices) && data.choices.length > 0) {
      const first = data.choices[0] as { message?: { content?: unknown } } | undefined;
      const text = typeof first?.message?.content === "string" ? first.message.content : "";
      let fields: Partial<ChatMessage>;
      if (meta) {
        fields = answeredFields(meta);
        const qrv = combineQrv(meta.qrv, data._qrv === undefined ? undefined : parseQrvBody(data._qrv));
        if (qrv) fields.qrvData = qrv;
      } else fields = { tokensSaved: 0, recallCount: 0, balanceAfter: null };
      fields.firstTurn = road.firstTurnCandidate && !((fields.recallCount ?? 0) > 0);
      add(text, fields);
      if (rememberedSave)
        void saveAnswerToFile(rememberedSave, text).catch((e) =>
          console.warn("[InputBar] saving the answer to a file failed:", errorText(e)),
        );
      void maybeAutoTitle(convId, useChatStore.getState().messages).catch((e) =>
        console.warn("[InputBar] automatic title failed:", errorText(e)),
      );
      return;
    }
    if (data.error) {
      const message = typeof data.error.message === "string" ? data.error.message : "unexpected response";
      add(classifyChatError(message, { isProxyMode: gateway, t }));
      return;
    }
    add(t("chat.apiError") + ": Unexpected response shape");
  } catch (e) {
    add(t("chat.apiError") + ": " + errorText(e));
  }
}

// --- the stop action -----------------------------------------------------------------------

/**
 * The stop action: ends the running stream at once. What is typed so far stays and is stored; what
 * had arrived but was not typed yet is dropped, so the stored answer is the one on screen.
 */
export function stop(): void {
  const s = running;
  if (!s || s.stopped) return;
  s.stopped = true;
  s.accepting = false;
  s.dropPending();
  if (s.answer.content.trim() === "") {
    const text = s.t("chat.stopped");
    s.answer.content = text;
    if (useChatStore.getState().activeConversationId === s.convId)
      useChatStore.getState().updateMessage(s.messageId, { content: text });
  }
  void commands.abortChatStream().catch((e) => console.warn("[InputBar] abort failed:", errorText(e)));
}
