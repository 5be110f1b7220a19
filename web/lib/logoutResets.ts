// The stores' resets that end a logout, run in this order: the chat store, the lab store, the
// knowledge store. Each store loads its module on demand and joins the list as it is built, for
// example:
//   async () => (await import("../chat/chatStore")).useChatStore.getState().resetForLogout(),
//   async () => (await import("../lab/labStore")).useLabStore.getState().resetForLogout(),
//   async () => (await import("../chat/knowledgeStore")).useKnowledgeStore.getState().resetForLogout(),
export const LOGOUT_RESETS: ReadonlyArray<() => Promise<void> | void> = [];
