// A conversation as a JSON file: the record, its messages oldest first and the export time, and
// the file name offered for it. The sidebar and the menu bar's export both write this format.
import type { ChatMessage, Conversation } from "./records";
import { commands, dialog } from "@/lib/bridge";
import { loadMessages } from "@/lib/persistence";

export interface ConversationExport {
  conversation: Partial<Conversation>;
  messages: Partial<ChatMessage>[];
  exportedAt: string;
}

/** The fields that have a value, in the record's own order. */
function present<T extends object>(record: T): Partial<T> {
  const out: Partial<T> = {};
  for (const [k, v] of Object.entries(record))
    if (v !== undefined && v !== null) (out as Record<string, unknown>)[k] = v;
  return out;
}

/** The export record of `conversation`: only the messages that belong to it, fields without a value left out. */
export function buildConversationExport(
  conversation: Conversation,
  messages: readonly ChatMessage[],
  now: Date = new Date(),
): ConversationExport {
  return {
    conversation: present(conversation),
    messages: messages.filter((m) => m.convId === conversation.id).map(present),
    exportedAt: now.toISOString(),
  };
}

/** The export's JSON text, indented by two spaces. */
export function conversationExportText(record: ConversationExport): string {
  return JSON.stringify(record, null, 2);
}

export const buildExport = (conversation: Conversation, messages: readonly ChatMessage[], now = new Date()): string =>
  conversationExportText(buildConversationExport(conversation, messages, now));

/** The title (or "conversation") with every run of characters other than ASCII letters and digits as one "-". */
export function exportFileName(title: string): string {
  return (title === "" ? "conversation" : title).replace(/[^A-Za-z0-9]+/g, "-") + ".json";
}

/**
 * Asks where to save the conversation and writes it there. The messages are the ones given, or
 * when there are none the stored ones. Answers false when the dialog was cancelled; a failure throws.
 */
export async function exportConversation(
  conversation: Conversation,
  inMemory: readonly ChatMessage[],
): Promise<boolean> {
  const messages = inMemory.length > 0 ? inMemory : await loadMessages(conversation.id);
  const text = buildExport(conversation, messages);
  const path = await dialog.save({
    defaultPath: exportFileName(conversation.title ?? ""),
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
  if (path === null) return false;
  await commands.writeTextFile(path, text);
  return true;
}
