// The chat's records: they stand with the program's other records in lib, where the repository
// and the stores that keep them reach them too.
export type {
  ChatMessage,
  Conversation,
  GatewayMode,
  KnowledgeDoc,
  MessageRole,
  QrvData,
  RecallSource,
} from "@/lib/records";
