// The sidebar's day groups: today, yesterday and older by the local calendar date of creation.
import type { Conversation } from "@/chat/records";

export type DayGroup = "today" | "yesterday" | "older";

const localDay = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

/** The non-empty groups in the order today, yesterday, older; each keeps the given order. */
export function groupByDay(
  conversations: readonly Conversation[],
  now = new Date(),
): { group: DayGroup; items: Conversation[] }[] {
  const today = localDay(now);
  const yesterday = localDay(new Date(now.getTime() - 86_400_000));
  const groups: Record<DayGroup, Conversation[]> = { today: [], yesterday: [], older: [] };
  for (const c of conversations) {
    const created = new Date(c.createdAt);
    const day = Number.isNaN(created.getTime()) ? "" : localDay(created);
    groups[day === today ? "today" : day === yesterday ? "yesterday" : "older"].push(c);
  }
  return (["today", "yesterday", "older"] as const)
    .filter((g) => groups[g].length > 0)
    .map((g) => ({ group: g, items: groups[g] }));
}
