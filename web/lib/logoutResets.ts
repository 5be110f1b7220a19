// The stores' resets that end a logout, run in this order: the chat store, the lab store, the
// knowledge store. Each store's module is loaded on demand; the lab and knowledge stores join the
// list as they are built, for example:
//   async () => (await import("../lab/labStore")).useLabStore.getState().resetForLogout(),
//   async () => (await import("@/store/knowledgeStore")).useKnowledgeStore.getState().resetForLogout(),
export const LOGOUT_RESETS: ReadonlyArray<() => Promise<void> | void> = [
  async () => (await import("@/store/chatStore")).useChatStore.getState().resetForLogout(),
  async () => (await import("@/store/labStore")).useLabStore.getState().resetForLogout(),
  async () => (await import("@/store/knowledgeStore")).useKnowledgeStore.getState().resetForLogout(),
];
