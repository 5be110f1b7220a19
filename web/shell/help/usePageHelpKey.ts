// The F1 key that opens and closes the page help; until the drawer is built it binds nothing.
export function usePageHelpKey(): void {}
