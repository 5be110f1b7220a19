// The pieces of a chat message's road that keep no state: the input's types, the stream's names and
// limits, the provisional title, the message text, a stream event's text and the answer's stored figures.
import { type GatewayMeta } from "@/chat/headerParser";
import type { ChatMessage } from "@/chat/records";
import { lookup, type TranslationKey } from "@/shell/i18n/dictionary";
import { useChatStore } from "@/store/chatStore";

export type Translate = (key: TranslationKey) => string;

export interface Attachment {
  name: string;
  content: string;
}

export interface SendInput {
  /** the input box's text as typed */
  text: string;
  attachments: readonly Attachment[];
  t: Translate;
  /** empties the input box and the attachment list and shrinks the box to one line */
  clearInput(): void;
}

/** How long a stream may take before the answer is closed with what has arrived. */
export const STREAM_TIME_LIMIT_MS = 120_000;

/**
 * The most of one answer the page takes in, in characters: the page holds the whole text (and
 * draws it), so past this the answer ends with a notice and the stream is stopped.
 */
export const MAX_ANSWER_CHARS = 16 * 1024 * 1024;

export const STREAM_EVENTS = {
  chunk: "chat-stream-chunk",
  headers: "chat-stream-headers",
  error: "chat-stream-error",
  done: "chat-stream-done",
} as const;

export const TITLE_LENGTH = 40;
export const PINNED_INTRO = "Use the following reference documents as context:";

// the titles the menu bar and the sidebar give a new conversation, in every language
export const NEW_CONVERSATION_TITLES = new Set(["en", "nb"].map((l) => lookup(l, "sidebar.newChat")));

export const nowIso = () => new Date().toISOString();
export const newId = () => crypto.randomUUID();
export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function provisionalTitle(text: string): string {
  return text.length > TITLE_LENGTH ? text.slice(0, TITLE_LENGTH) + "..." : text;
}

/** The message text: each attached file as a fenced block, in list order, then the typed text. */
export function messageContent(text: string, attachments: readonly Attachment[]): string {
  let blocks = "";
  for (const a of attachments) {
    const name = a.name.replace(/[`\r\n]/g, "_");
    blocks += "\n\n```file:" + name + "\n" + a.content + "\n```\n\n";
  }
  return blocks + text;
}

/** What one "data: " line of a stream carries: text to type, an error that ends the answer, or nothing. */
export type StreamChunk = { text: string } | { error: string } | null;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * Reads one "data: " line of a stream (OpenAI and Anthropic styles). A payload with an `error`
 * object (OpenAI and the proxies), or of `type` "error" (Anthropic), is an error whose text is
 * the error's `message` ("unexpected response" when it has none), whatever else it carries. The
 * delta text is the first non-empty of the OpenAI delta's `content`, Anthropic's `delta.text`
 * and `content_block.text`, then the OpenAI delta's `refusal`. A payload that is no JSON, or
 * carries neither, answers null.
 */
export function readChunk(payload: unknown): StreamChunk {
  if (typeof payload !== "string") return null;
  let data: unknown;
  try {
    data = JSON.parse(payload);
  } catch {
    return null;
  }
  if (!isRecord(data)) return null;
  if (isRecord(data.error) || data.type === "error") {
    const message = isRecord(data.error) ? data.error.message : undefined;
    return { error: typeof message === "string" ? message : "unexpected response" };
  }
  const d = data as {
    choices?: { delta?: { content?: unknown; refusal?: unknown } }[];
    delta?: { text?: unknown };
    content_block?: { text?: unknown };
  };
  const openAi = Array.isArray(d.choices) && isRecord(d.choices[0]) ? d.choices[0].delta : undefined;
  for (const v of [openAi?.content, d.delta?.text, d.content_block?.text, openAi?.refusal])
    if (typeof v === "string" && v !== "") return { text: v };
  return null;
}

export const positive = (n: number) => Number.isFinite(n) && n > 0;

/** The answer's figures from a streamed answer's headers. */
export function streamedFields(meta: GatewayMeta, firstTurnCandidate: boolean): Partial<ChatMessage> {
  const f: Partial<ChatMessage> = {};
  const numbers = [
    "tokensSaved",
    "tokensSavedCustomer",
    "tokensSavedTolmar",
    "listpriceUsd",
    "recallCount",
    "compressionRatio",
    "grossSavings",
    "customerSavings",
    "tolmarProfit",
    "enterpriseDiscountPctApplied",
    "originalTokens",
    "compressedTokens",
  ] as const;
  for (const k of numbers) if (positive(meta[k])) f[k] = meta[k];
  if (meta.tier) f.tier = meta.tier;
  if (meta.recallKeywords.length) f.recallKeywords = meta.recallKeywords;
  if (meta.recallSources.length) f.recallSources = meta.recallSources;
  if (meta.billingDegradedReason) f.billingDegradedReason = meta.billingDegradedReason;
  if (meta.requestId) f.requestId = meta.requestId;
  if ((meta.qrv.confidence ?? 0) > 0) f.qrvData = meta.qrv;
  if (meta.balanceAfter !== null) f.balanceAfter = meta.balanceAfter;
  f.customerCharge = meta.customerCharge;
  f.customerType = meta.customerType;
  f.balanceEstimated = meta.balanceEstimated;
  f.mode = meta.mode;
  f.firstTurn = firstTurnCandidate && !(meta.recallCount > 0);
  return f;
}

/** The figures a non-streamed gateway answer carries: every parsed figure, zeros included. */
export function answeredFields(meta: GatewayMeta): Partial<ChatMessage> {
  const f: Partial<ChatMessage> = {
    tokensSaved: meta.tokensSaved,
    tokensSavedCustomer: meta.tokensSavedCustomer,
    tokensSavedTolmar: meta.tokensSavedTolmar,
    originalTokens: meta.originalTokens,
    compressedTokens: meta.compressedTokens,
    compressionRatio: meta.compressionRatio,
    recallCount: meta.recallCount,
    recallKeywords: meta.recallKeywords,
    recallSources: meta.recallSources,
    customerCharge: meta.customerCharge,
    grossSavings: meta.grossSavings,
    customerSavings: meta.customerSavings,
    tolmarProfit: meta.tolmarProfit,
    listpriceUsd: meta.listpriceUsd,
    customerType: meta.customerType,
    balanceAfter: meta.balanceAfter,
    balanceEstimated: meta.balanceEstimated,
    mode: meta.mode,
    requestId: meta.requestId,
  };
  if (meta.enterpriseDiscountPctApplied !== 0) f.enterpriseDiscountPctApplied = meta.enterpriseDiscountPctApplied;
  return f;
}

export const isInvalidKeyBody = (body: string) =>
  body.includes("invalid_varn_key") || body.toLowerCase().includes("invalid varn api key");

export const conversationMessageCount = (convId: string) =>
  useChatStore.getState().messages.filter((m) => m.convId === convId).length;
