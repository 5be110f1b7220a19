// The chat of one window in memory: the signed-in user's conversations, the open conversation and
// its messages, the model and budget of the next send, running savings totals, the memory graph's
// points, the input bar's busy flag and a prompt waiting for the input bar. Not persisted: the
// database is reached through the repository, and every write is started, not awaited.
import { create } from "zustand";
import type { ChatMessage, Conversation } from "@/lib/records";
import { errorText } from "@/lib/bridge";
import * as repo from "@/lib/persistence";

export type { ChatMessage, Conversation } from "@/lib/records";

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

export interface ChatState {
  conversations: Conversation[];
  activeConversationId: string | null;
  messages: ChatMessage[];
  selectedModelId: string;
  budgetLevel: number;
  totalTokensSaved: number;
  totalCostSaved: number;
  memoryPoints: MemoryPoint[];
  isLoading: boolean;
  pendingSeedPrompt: SeedPrompt | null;

  loadFromDb(): Promise<void>;
  setActiveConversation(id: string | null, options?: { skipLoad?: boolean }): Promise<void>;
  loadMessagesForConversation(convId: string): Promise<void>;
  addConversation(conversation: Conversation): void;
  deleteConversation(id: string): void;
  renameConversation(id: string, title: string): void;
  setAutoTitle(id: string, title: string): void;
  setMessages(messages: ChatMessage[]): void;
  addMessage(message: ChatMessage): void;
  updateMessageContent(id: string, text: string): void;
  updateMessage(id: string, fields: Partial<ChatMessage>): void;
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

// a line that begins (after blanks and tabs) with one of the gateway's tags, with its line break
const TAG_LINE = /^[ \t]*\[(?:CTX|FACTS|ROUTE|CACHE|MEMORY|RECALL)\][^\n]*(?:\n|$)/gm;
const MANY_BREAKS = /(?:\r?\n){3,}/g;

/** An answer without the gateway's inline tag lines, runs of blank lines shortened, trimmed. */
export function stripOrvekTags(text: string): string {
  return text.replace(TAG_LINE, "").replace(MANY_BREAKS, "\n\n").trim();
}

// --- writes --------------------------------------------------------------------------------

type WriteFailureReporter = (error: string) => void;
let reportWriteFailure: WriteFailureReporter | null = null;

/**
 * Who tells the user that a write did not reach the database (the shell's toasts); the memory
 * keeps what the action did either way. Answers a function that removes the reporter again.
 */
export function reportWriteFailuresTo(reporter: WriteFailureReporter): () => void {
  reportWriteFailure = reporter;
  return () => {
    if (reportWriteFailure === reporter) reportWriteFailure = null;
  };
}

// One queue, so the writes reach the database in the order of the actions (a message after its
// conversation, a rename after the insert).
let writes: Promise<void> = Promise.resolve();

function write(what: string, work: () => Promise<void>, then?: () => Promise<void>): void {
  writes = writes.then(async () => {
    try {
      await work();
    } catch (e) {
      const text = errorText(e);
      console.warn(`[chatStore] ${what} failed:`, text);
      reportWriteFailure?.(text);
      return;
    }
    await then?.();
  });
}

/**
 * Runs `work` after the writes the actions have queued so far (a message's final form after the
 * row its addMessage is still writing), and answers its result. A failure is the caller's.
 */
export function afterQueuedWrites<T>(work: () => Promise<T>): Promise<T> {
  const run = writes.then(work);
  writes = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

/** Added figures count only when they are finite and above 0, so the totals never go down. */
const positive = (n: number | undefined) => (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0);

const INITIAL = {
  conversations: [] as Conversation[],
  activeConversationId: null as string | null,
  messages: [] as ChatMessage[],
  totalTokensSaved: 0,
  totalCostSaved: 0,
  memoryPoints: [] as MemoryPoint[],
  isLoading: false,
};

// A load answers later than the action that started it; a newer open, load or logout makes its
// answer stale, and a stale answer is dropped rather than replacing newer state.
let messagesGeneration = 0;
let dbGeneration = 0;

export const useChatStore = create<ChatState>()((set, get) => {
  const reloadTotals = async () => {
    const generation = dbGeneration;
    try {
      const totals = await repo.loadTotalSavings();
      if (generation === dbGeneration) set(totals);
    } catch (e) {
      console.warn("[chatStore] Failed to load the totals:", errorText(e));
    }
  };

  const mapMessage = (id: string, change: (m: ChatMessage) => ChatMessage) => {
    const messages = get().messages;
    const at = messages.findIndex((m) => m.id === id);
    if (at < 0) return;
    const next = messages.slice();
    next[at] = change(messages[at]);
    set({ messages: next });
  };

  const retitle = (id: string, title: string, autoTitled: boolean) =>
    set({ conversations: get().conversations.map((c) => (c.id === id ? { ...c, title, autoTitled } : c)) });

  return {
    ...INITIAL,
    selectedModelId: "gpt-4o-mini",
    budgetLevel: 3,
    pendingSeedPrompt: null,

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
        set({ activeConversationId: id, messages: [] });
        return;
      }
      set({ activeConversationId: id });
      await get().loadMessagesForConversation(id);
    },

    async loadMessagesForConversation(convId) {
      const generation = ++messagesGeneration;
      try {
        const loaded = await repo.loadMessages(convId);
        if (generation !== messagesGeneration) return;
        set({
          messages: loaded.map((m) => (m.role === "assistant" ? { ...m, content: stripOrvekTags(m.content) } : m)),
        });
      } catch (e) {
        console.warn("[chatStore] Failed to load messages:", errorText(e));
      }
    },

    addConversation(conversation) {
      set({ conversations: [conversation, ...get().conversations] });
      write("Saving a conversation", () => repo.saveConversation(conversation));
    },

    deleteConversation(id) {
      const wasOpen = get().activeConversationId === id;
      set({ conversations: get().conversations.filter((c) => c.id !== id) });
      if (wasOpen) {
        messagesGeneration++;
        set({ activeConversationId: null, messages: [] });
      }
      write("Deleting a conversation", () => repo.deleteConversation(id), reloadTotals);
    },

    renameConversation(id, title) {
      retitle(id, title, false);
      write("Renaming a conversation", () => repo.renameConversation(id, title));
    },

    setAutoTitle(id, title) {
      retitle(id, title, true);
      write("Storing an automatic title", () => repo.setAutoTitle(id, title));
    },

    setMessages(messages) {
      set({ messages });
    },

    addMessage(message) {
      set({ messages: [...get().messages, message] });
      write("Saving a message", () => repo.saveMessage(message));
    },

    updateMessageContent(id, text) {
      mapMessage(id, (m) => ({ ...m, content: m.content + text }));
    },

    updateMessage(id, fields) {
      mapMessage(id, (m) => ({ ...m, ...fields }));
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
      set({ ...INITIAL });
    },
  };
});
