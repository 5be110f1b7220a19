// Class names the account screens share, over the theme's tokens.
export const card =
  "rounded-xl border border-varn-light-border bg-white p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface";
export const muted = "text-varn-light-muted dark:text-varn-dark-muted";
export const caption = "text-xs font-semibold uppercase tracking-wide " + muted;
export const page = "h-full overflow-y-auto custom-scrollbar";
export const column = "mx-auto flex max-w-[42rem] flex-col gap-6 p-6";
export const wideColumn = "mx-auto flex max-w-[56rem] flex-col gap-6 p-6";
export const button =
  "inline-flex items-center justify-center gap-2 rounded-lg border border-varn-light-border px-3 py-2 text-sm hover:border-varn-accent disabled:opacity-50 dark:border-varn-dark-border";
export const accentButton =
  "inline-flex items-center justify-center gap-2 rounded-lg bg-varn-accent px-3 py-2 text-sm font-medium text-white hover:bg-varn-accent2 disabled:opacity-50";
export const input =
  "w-full rounded-lg border border-varn-light-border bg-white px-3 py-2 text-sm outline-none focus:border-varn-accent dark:border-varn-dark-border dark:bg-varn-dark-bg";

/** Replaces the first occurrence of each placeholder ("{name}" or "${name}" as written in `values`). */
export function fill(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [k, v] of Object.entries(values)) out = out.replace(k, String(v));
  return out;
}
