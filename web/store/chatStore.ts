// The chat of one window in memory: the signed-in user's conversations, the open conversation and
// its messages, the model and budget of the next send, running savings totals, the memory graph's
// points, the input bar's busy flag and a prompt waiting for the input bar. Not persisted: the
// database is reached through the repository, and every write is started, not awaited.
import { create } from "zustand";
import type { ChatMessage, Conversation } from "@/lib/records";
import { errorText } from "@/lib/bridge";
import * as repo from "@/lib/persistence";
import { addFigures, sumFigures, type Sums } from "./chatStoreSums";
import { dropUnsaved, followUnsaved, forgetUnsaved, queueWrite, unsavedMarks } from "./writeQueue";

export type { ChatMessage, Conversation } from "@/lib/records";
export { sumFigures, type Sums } from "./chatStoreSums";

/** One point of the memory graph. */
export interface MemoryPoint {
  /** how many messages of the answer's conversation the store held when the figure arrived */
  turn: number;
  memory: number;
  compressionRatio?: number;
}

export interface SeedPrompt {
  text: string;
  autoSend: boolean;
}

/**
 * What was typed into an answer, in the order it came: the content it began with and each piece
 * since. Shared by the slots of one answer (it only grows), so that a reader who has seen the
 * first pieces takes up only the new ones.
 */
export interface TypedLog {
  base: string;
  pieces: string[];
}

/** The text of the answer being typed, held apart from `messages` until the answer ends. */
export interface StreamingText {
  id: string;
  /** the message's whole content so far */
  text: string;
  log: TypedLog;
  /** how many of the log's pieces make `text` */
  count: number;
}

/** The savings sums over the messages of the open conversation, and the list they describe. */
export interface MessageSums {
  messages: readonly ChatMessage[];
  active: string | null;
  sums: Sums;
}

export interface ChatState {
  conversations: Conversation[];
  activeConversationId: string | null;
  messages: ChatMessage[];
  /**
   * The answer being typed: each tick changes this slot alone, so the list and whatever reads
   * `messages` stay as they are; the text goes into its message once, when the answer ends.
   */
  streaming: StreamingText | null;
  /**
   * The answer whose stream is awaited, from its empty row until the stream has ended; an answer
   * without text shows the generating indicator only while it is this one.
   */
  receivingId: string | null;
  /** kept up to date as messages are added and changed */
  messageSums: MessageSums;
  selectedModelId: string;
  budgetLevel: number;
  totalTokensSaved: number;
  totalCostSaved: number;
  memoryPoints: MemoryPoint[];
  isLoading: boolean;
  pendingSeedPrompt: SeedPrompt | null;
  /**
   * The ids of the messages and conversations whose last write failed and waits for another try:
   * shown as not saved until the row is stored.
   */
  unsaved: ReadonlySet<string>;

  loadFromDb(): Promise<void>;
  setActiveConversation(id: string | null, options?: { skipLoad?: boolean }): Promise<void>;
  loadMessagesForConversation(convId: string): Promise<void>;
  addConversation(conversation: Conversation): void;
  deleteConversation(id: string): void;
  renameConversation(id: string, title: string): void;
  setAutoTitle(id: string, title: string): void;
  setMessages(messages: ChatMessage[]): void;
  addMessage(message: ChatMessage): void;
  /**
   * Writes a message's final form over its row (an answer once it is complete); answers whether
   * that first try stored it. A failure is said, marked and tried again, like every write.
   */
  storeMessage(message: ChatMessage): Promise<boolean>;
  updateMessageContent(id: string, text: string): void;
  updateMessage(id: string, fields: Partial<ChatMessage>): void;
  /**
   * Appends typed text to an answer in the list, in the streaming slot: the first piece opens
   * the slot with the message's content so far (and settles a slot of another message).
   */
  typeIntoMessage(id: string, text: string): void;
  /** Writes the slot's text into its message and closes the slot. */
  settleStreaming(): void;
  setReceiving(id: string | null): void;
  setSelectedModelId(id: string): void;
  setBudgetLevel(level: number): void;
  setLoading(loading: boolean): void;
  setPendingSeedPrompt(prompt: SeedPrompt | null): void;
  addTokensSaved(count?: number): void;
  addCostSaved(amount?: number): void;
  addMemoryPoint(point: MemoryPoint): void;
  resetForLogout(): void;
}

// --- inline tags ---------------------------------------------------------------------------

// The filter goes through the text by its brackets and line breaks with `indexOf`, never with a
// pattern over the whole text: the engine's patterns for the tag lines and the runs of breaks
// take some 60 ns a character (a quarter of a second for a 4 MiB answer as it is stored, a
// second at 16 MiB), the searches about one.
const TAGS = ["CTX]", "FACTS]", "ROUTE]", "CACHE]", "MEMORY]", "RECALL]"];
const LF = 10;
const CR = 13;
const isBlank = (c: number) => c === 32 || c === 9;
// where a line may begin: after any of the engine's line terminators
const endsLine = (c: number) => c === LF || c === CR || c === 0x2028 || c === 0x2029;

/** The text without its tag lines: from the line start where a tag stands after blanks and tabs through the next LF. */
function withoutTagLines(text: string): string {
  const kept: string[] = [];
  let from = 0;
  for (let at = text.indexOf("["); at !== -1;) {
    if (TAGS.some((tag) => text.startsWith(tag, at + 1))) {
      let start = at;
      while (start > from && isBlank(text.charCodeAt(start - 1))) start--;
      if (start === 0 || endsLine(text.charCodeAt(start - 1))) {
        const lf = text.indexOf("\n", at);
        kept.push(text.slice(from, start));
        from = lf === -1 ? text.length : lf + 1;
        at = text.indexOf("[", from);
        continue;
      }
    }
    at = text.indexOf("[", at + 1);
  }
  if (from === 0) return text;
  kept.push(text.slice(from));
  return kept.join("");
}

/** The text with every run of three or more line breaks (LF or CR LF) made two LFs. */
function withFewerBreaks(text: string): string {
  const kept: string[] = [];
  let from = 0;
  for (let at = text.indexOf("\n"); at !== -1;) {
    // the run this LF begins, with the CR before it
    const start = at > from && text.charCodeAt(at - 1) === CR ? at - 1 : at;
    let end = at + 1;
    let breaks = 1;
    for (;;) {
      if (text.charCodeAt(end) === LF) end += 1;
      else if (text.charCodeAt(end) === CR && text.charCodeAt(end + 1) === LF) end += 2;
      else break;
      breaks++;
    }
    if (breaks >= 3) {
      kept.push(text.slice(from, start), "\n\n");
      from = end;
    }
    at = text.indexOf("\n", end);
  }
  if (from === 0) return text;
  kept.push(text.slice(from));
  return kept.join("");
}

/**
 * An answer without the gateway's inline tag lines (a line that begins, after blanks and tabs,
 * with "[CTX]", "[FACTS]", "[ROUTE]", "[CACHE]", "[MEMORY]" or "[RECALL]", with its line break),
 * runs of three or more line breaks made one blank line, trimmed.
 */
export function stripOrvekTags(text: string): string {
  return withFewerBreaks(withoutTagLines(text)).trim();
}

// --- writes --------------------------------------------------------------------------------

export { afterQueuedWrites, reportWriteFailuresTo, RETRY_MS } from "./writeQueue";

const OWNER = "chatStore";

// One queue for every store's writes, so they reach the database in the order of the actions (a
// message after its conversation, a rename after the insert); a failed one is kept, marked and
// tried again (writeQueue).
function write(
  what: string,
  key: string,
  work: () => Promise<void>,
  options: { mark?: string; group?: string; after?: string; then?: () => Promise<void> } = {},
): Promise<boolean> {
  return queueWrite({ tag: OWNER, owner: OWNER, what, key, work, ...options });
}

// A message's position in a list, found once per list rather than by a search on every change.
const positions = new WeakMap<readonly ChatMessage[], Map<string, number>>();

/** Where the message with this id stands in the list, or -1. */
export function messageIndex(messages: readonly ChatMessage[], id: string): number {
  let at = positions.get(messages);
  if (!at) {
    at = new Map(messages.map((m, i) => [m.id, i]));
    positions.set(messages, at);
  }
  return at.get(id) ?? -1;
}

/** The content shown for a message: the streaming slot's text while it is being typed. */
export function liveContent(s: Pick<ChatState, "streaming">, m: ChatMessage): string {
  return s.streaming !== null && s.streaming.id === m.id ? s.streaming.text : m.content;
}

const counts = (m: ChatMessage, active: string | null) => active === null || m.convId === active;

function sumsOf(messages: readonly ChatMessage[], active: string | null): MessageSums {
  return { messages, active, sums: sumFigures(messages.filter((m) => counts(m, active))) };
}

/**
 * The savings sums of the open conversation. The actions keep them in step with the list; a list
 * put in by other means is summed once and the result kept for it.
 */
export function openConversationSums(s: Pick<ChatState, "messages" | "activeConversationId" | "messageSums">): Sums {
  const kept = s.messageSums;
  if (kept.messages === s.messages && kept.active === s.activeConversationId) return kept.sums;
  let cached = sumsCache.get(s.messages);
  if (!cached || cached.active !== s.activeConversationId) {
    cached = sumsOf(s.messages, s.activeConversationId);
    sumsCache.set(s.messages, cached);
  }
  return cached.sums;
}
const sumsCache = new WeakMap<readonly ChatMessage[], MessageSums>();

/** Added figures count only when they are finite and above 0, so the totals never go down. */
const positive = (n: number | undefined) => (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0);

const NO_MESSAGES: ChatMessage[] = [];
const INITIAL = {
  conversations: [] as Conversation[],
  activeConversationId: null as string | null,
  messages: NO_MESSAGES,
  streaming: null as StreamingText | null,
  receivingId: null as string | null,
  messageSums: sumsOf(NO_MESSAGES, null),
  totalTokensSaved: 0,
  totalCostSaved: 0,
  memoryPoints: [] as MemoryPoint[],
  isLoading: false,
};

// A load answers later than the action that started it; a newer open, load or logout makes its
// answer stale, and a stale answer is dropped rather than replacing newer state.
let messagesGeneration = 0;
let dbGeneration = 0;

// The lists that the last loads of a few conversations answered, each with the mark of the rows it
// was read from (the repository's `messagesMark`, taken before the read). Opening one of them
// again while the mark still holds takes the list as it was read instead of reading and filtering
// every message again: going back and forth between long conversations costs one small statement.
const KEPT_LOADS = 4;
const keptLoads = new Map<string, { mark: string; messages: ChatMessage[] }>();

function keepLoad(convId: string, mark: string, messages: ChatMessage[]): void {
  keptLoads.delete(convId);
  keptLoads.set(convId, { mark, messages });
  if (keptLoads.size > KEPT_LOADS) keptLoads.delete(keptLoads.keys().next().value as string);
}

/** The conversation's messages as a load answers them: assistant text without the inline tags. */
async function readMessages(convId: string): Promise<ChatMessage[]> {
  const mark = await repo.messagesMark(convId);
  const kept = keptLoads.get(convId);
  if (mark !== null && kept?.mark === mark) {
    keepLoad(convId, mark, kept.messages);
    return kept.messages;
  }
  const loaded = (await repo.loadMessages(convId)).map((m) =>
    m.role === "assistant" ? { ...m, content: stripOrvekTags(m.content) } : m,
  );
  // a write between the mark and the read changes the mark, so the next open reads again
  if (mark === null) keptLoads.delete(convId);
  else keepLoad(convId, mark, loaded);
  return loaded;
}

export const useChatStore = create<ChatState>()((set, get) => {
  followUnsaved(() => {
    const marks = unsavedMarks(OWNER);
    const now = get().unsaved;
    if (marks.size !== now.size || [...marks].some((id) => !now.has(id))) set({ unsaved: marks });
  });

  const reloadTotals = async () => {
    const generation = dbGeneration;
    try {
      const totals = await repo.loadTotalSavings();
      if (generation === dbGeneration) set(totals);
    } catch (e) {
      console.warn("[chatStore] Failed to load the totals:", errorText(e));
    }
  };

  /** A new list with its sums; a streaming slot for a message no longer in it is closed. */
  const putMessages = (messages: ChatMessage[], active = get().activeConversationId) => {
    const s = get();
    const streaming = s.streaming !== null && messageIndex(messages, s.streaming.id) >= 0 ? s.streaming : null;
    set({ messages, streaming, messageSums: sumsOf(messages, active) });
  };

  /** Replaces one message, carrying the sums over: the old one's figures out, the new one's in. */
  const replaceAt = (at: number, next: ChatMessage) => {
    const s = get();
    const old = s.messages[at];
    const messages = s.messages.slice();
    messages[at] = next;
    let sums = openConversationSums(s);
    const active = s.activeConversationId;
    if (counts(old, active)) sums = addFigures(sums, old, -1);
    if (counts(next, active)) sums = addFigures(sums, next, 1);
    set({ messages, messageSums: { messages, active, sums } });
  };

  const mapMessage = (id: string, change: (m: ChatMessage) => ChatMessage) => {
    const messages = get().messages;
    const at = messageIndex(messages, id);
    if (at < 0) return;
    replaceAt(at, change(messages[at]));
  };

  const streamingId = () => get().streaming?.id ?? null;

  const retitle = (id: string, title: string, autoTitled: boolean) =>
    set({ conversations: get().conversations.map((c) => (c.id === id ? { ...c, title, autoTitled } : c)) });

  return {
    ...INITIAL,
    selectedModelId: "gpt-4o-mini",
    budgetLevel: 3,
    pendingSeedPrompt: null,
    unsaved: new Set<string>(),

    async loadFromDb() {
      const generation = ++dbGeneration;
      try {
        const [conversations, totals] = await Promise.all([repo.loadConversations(), repo.loadTotalSavings()]);
        if (generation !== dbGeneration) return;
        set({ conversations, totalTokensSaved: totals.totalTokensSaved, totalCostSaved: totals.totalCostSaved });
      } catch (e) {
        console.warn("[chatStore] Failed to load from DB, using in-memory:", errorText(e));
      }
    },

    async setActiveConversation(id, options = {}) {
      if (id === null || options.skipLoad) {
        messagesGeneration++;
        set({ activeConversationId: id });
        putMessages([], id);
        return;
      }
      set({ activeConversationId: id, messageSums: sumsOf(get().messages, id) });
      await get().loadMessagesForConversation(id);
    },

    async loadMessagesForConversation(convId) {
      const generation = ++messagesGeneration;
      try {
        const loaded = await readMessages(convId);
        if (generation !== messagesGeneration) return;
        putMessages(loaded);
      } catch (e) {
        console.warn("[chatStore] Failed to load messages:", errorText(e));
      }
    },

    addConversation(conversation) {
      set({ conversations: [conversation, ...get().conversations] });
      void write(
        "Saving a conversation",
        `conversation:${conversation.id}`,
        () => repo.saveConversation(conversation),
        {
          mark: conversation.id,
          group: conversation.id,
        },
      );
    },

    deleteConversation(id) {
      keptLoads.delete(id);
      const wasOpen = get().activeConversationId === id;
      set({ conversations: get().conversations.filter((c) => c.id !== id) });
      if (wasOpen) {
        messagesGeneration++;
        set({ activeConversationId: null });
        putMessages([], null);
      }
      // its unsaved writes have nothing left to write; the deletion itself is kept if it fails
      dropUnsaved(OWNER, id);
      void write("Deleting a conversation", `deletion:${id}`, () => repo.deleteConversation(id), {
        then: reloadTotals,
      });
    },

    renameConversation(id, title) {
      retitle(id, title, false);
      void write("Renaming a conversation", `title:${id}`, () => repo.renameConversation(id, title), {
        mark: id,
        group: id,
        after: `conversation:${id}`,
      });
    },

    setAutoTitle(id, title) {
      retitle(id, title, true);
      void write("Storing an automatic title", `title:${id}`, () => repo.setAutoTitle(id, title), {
        mark: id,
        group: id,
        after: `conversation:${id}`,
      });
    },

    setMessages(messages) {
      putMessages(messages);
    },

    addMessage(message) {
      const s = get();
      const messages = [...s.messages, message];
      const active = s.activeConversationId;
      const sums = openConversationSums(s);
      set({
        messages,
        messageSums: { messages, active, sums: counts(message, active) ? addFigures(sums, message, 1) : sums },
      });
      void write("Saving a message", `message:${message.id}`, () => repo.saveMessage(message), {
        mark: message.id,
        group: message.convId,
        after: `conversation:${message.convId}`,
      });
    },

    storeMessage(message) {
      return write("Storing the answer", `message:${message.id}`, () => repo.saveMessage(message), {
        mark: message.id,
        group: message.convId,
        after: `conversation:${message.convId}`,
      });
    },

    updateMessageContent(id, text) {
      if (streamingId() === id) get().typeIntoMessage(id, text);
      else mapMessage(id, (m) => ({ ...m, content: m.content + text }));
    },

    updateMessage(id, fields) {
      if (streamingId() === id && fields.content !== undefined) {
        const { content, ...rest } = fields;
        set({ streaming: { id, text: content, log: { base: content, pieces: [] }, count: 0 } });
        if (Object.keys(rest).length > 0) mapMessage(id, (m) => ({ ...m, ...rest }));
        return;
      }
      mapMessage(id, (m) => ({ ...m, ...fields }));
    },

    typeIntoMessage(id, text) {
      const slot = get().streaming;
      if (slot !== null && slot.id === id) {
        const { log } = slot;
        log.pieces.push(text);
        set({ streaming: { id, text: slot.text + text, log, count: log.pieces.length } });
        return;
      }
      const at = messageIndex(get().messages, id);
      if (at < 0) return;
      get().settleStreaming();
      const base = get().messages[at].content;
      set({ streaming: { id, text: base + text, log: { base, pieces: [text] }, count: 1 } });
    },

    settleStreaming() {
      const slot = get().streaming;
      if (slot === null) return;
      set({ streaming: null });
      mapMessage(slot.id, (m) => (m.content === slot.text ? m : { ...m, content: slot.text }));
    },

    setReceiving(receivingId) {
      set({ receivingId });
    },

    setSelectedModelId(selectedModelId) {
      set({ selectedModelId });
    },
    setBudgetLevel(budgetLevel) {
      set({ budgetLevel });
    },
    setLoading(isLoading) {
      set({ isLoading });
    },
    setPendingSeedPrompt(pendingSeedPrompt) {
      set({ pendingSeedPrompt });
    },

    addTokensSaved(count) {
      const add = positive(count);
      if (add > 0) set({ totalTokensSaved: get().totalTokensSaved + add });
    },

    addCostSaved(amount) {
      const add = positive(amount);
      if (add > 0) set({ totalCostSaved: get().totalCostSaved + add });
    },

    addMemoryPoint(point) {
      set({ memoryPoints: [...get().memoryPoints, point] });
    },

    resetForLogout() {
      messagesGeneration++;
      dbGeneration++;
      keptLoads.clear();
      forgetUnsaved(OWNER);
      set({ ...INITIAL, unsaved: new Set<string>() });
    },
  };
});
