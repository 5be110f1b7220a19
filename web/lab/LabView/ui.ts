// The lab screen's shared classes.
export const card =
  "rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface";
export const muted = "text-varn-light-muted dark:text-varn-dark-muted";

export const optionClass = (active: boolean) =>
  `cursor-pointer px-3 py-1 hover:bg-varn-accent/10 ${active ? "bg-varn-accent/10" : ""}`;
