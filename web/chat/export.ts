// A conversation as the export file holds it: the conversation, its messages and the moment of export.
import type { ChatMessage, Conversation } from "./records";

export interface ConversationExport {
  conversation: Conversation;
  messages: ChatMessage[];
  exportedAt: string;
}

/** The export record of `conversation`: only the messages that belong to it. */
export function buildConversationExport(
  conversation: Conversation,
  messages: readonly ChatMessage[],
  now: Date = new Date(),
): ConversationExport {
  return {
    conversation,
    messages: messages.filter((m) => m.convId === conversation.id),
    exportedAt: now.toISOString(),
  };
}

/** The export's JSON text, indented by two spaces. */
export function conversationExportText(record: ConversationExport): string {
  return JSON.stringify(record, null, 2);
}

/** The default file name: every run of characters other than ASCII letters and digits becomes "-". */
export function exportFileName(title: string): string {
  return title.replace(/[^A-Za-z0-9]+/g, "-") + ".json";
}
