// The stores' resets that end a logout, run in the order given. The stores stand above the services,
// so the window's start-up hands their resets over (shell/wiring.ts).
type Reset = () => Promise<void> | void;

let resets: readonly Reset[] = [];

/** Sets the resets a logout runs, in order. */
export function setLogoutResets(list: readonly Reset[]): void {
  resets = [...list];
}

/** The resets a logout runs, in order. */
export function logoutResets(): readonly Reset[] {
  return resets;
}
