// The stores' resets that end a logout (and a wipe of the user's data), run in this order: the chat
// store, the lab store, the knowledge store. Each store's module is loaded on demand. The logout
// service gets the list from the window's start-up (shell/wiring.ts).
export const LOGOUT_RESETS: ReadonlyArray<() => Promise<void> | void> = [
  async () => (await import("./chatStore")).useChatStore.getState().resetForLogout(),
  async () => (await import("./labStore")).useLabStore.getState().resetForLogout(),
  async () => (await import("./knowledgeStore")).useKnowledgeStore.getState().resetForLogout(),
];
