// What the chat offers the other screen folders: import from "@/chat", never from a module inside.
export type { ChatMessage, Conversation, QrvData, RecallSource } from "./records";
// the conversation export file, which the menu bar writes too
export { buildExport, exportConversation, exportFileName } from "./export";
