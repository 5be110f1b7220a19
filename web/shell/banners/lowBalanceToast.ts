// The low-balance notice: the hook the application root runs whenever the level changes, and the
// notice itself. Until they are built both do nothing.
export function lowBalanceToast(): void {}

export function useLowBalanceToast(): void {}
