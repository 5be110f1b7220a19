// Page help: the record for a route, the language block to show, the body format, the label of a
// related link. The records themselves are data (./content/pageHelpRecords).
import { PAGE_HELP_RECORDS } from "./content/pageHelpRecords";

export interface PageHelpShortcut {
  keys: string;
  description: string;
}

export interface PageHelpSection {
  heading: string;
  body: string;
}

/** One language's texts of a record. */
export interface PageHelpBlock {
  title: string;
  intro: string;
  sections: PageHelpSection[];
  tips?: string[];
  shortcuts?: PageHelpShortcut[];
}

export interface PageHelpRecord {
  /** segments separated by "/"; a segment that begins with ":" matches any one segment */
  route: string;
  /** a kebab-case icon name; the drawer shows a generic icon for names it does not know */
  icon: string;
  /** route paths, the same in both languages */
  related?: string[];
  en: PageHelpBlock;
  nb: PageHelpBlock;
}

const segments = (path: string) => path.split("/").filter((s) => s !== "");

/**
 * The record for a path name (no query or fragment): the same number of segments, each literal
 * segment equal (case-sensitive); the most literal segments win, then the earlier record.
 */
export function findPageHelp(
  path: string,
  records: readonly PageHelpRecord[] = PAGE_HELP_RECORDS,
): PageHelpRecord | null {
  const parts = segments(path);
  let best: PageHelpRecord | null = null;
  let bestLiterals = -1;
  for (const record of records) {
    const pattern = segments(record.route);
    if (pattern.length !== parts.length) continue;
    let literals = 0;
    let matches = true;
    for (let i = 0; i < pattern.length; i++) {
      if (pattern[i].startsWith(":")) continue;
      if (pattern[i] !== parts[i]) {
        matches = false;
        break;
      }
      literals++;
    }
    if (matches && literals > bestLiterals) {
      best = record;
      bestLiterals = literals;
    }
  }
  return best;
}

/** The Norwegian block for "nb", the English one for any other language. */
export function pageHelpBlock(record: PageHelpRecord, language: string): PageHelpBlock {
  return language === "nb" ? record.nb : record.en;
}

/** A related link's label: the title of the record whose route is exactly the link, else the link. */
export function relatedLabel(
  route: string,
  language: string,
  records: readonly PageHelpRecord[] = PAGE_HELP_RECORDS,
): string {
  const record = records.find((r) => r.route === route);
  return record ? pageHelpBlock(record, language).title : route;
}

export type BodyPart = { kind: "list"; items: string[] } | { kind: "paragraph"; lines: string[] };

const BULLET = /^\s*• /;

/** A body's lines: runs of "• " lines become one list each, runs of other lines one paragraph. */
export function formatBody(body: string): BodyPart[] {
  const parts: BodyPart[] = [];
  for (const line of body.split("\n")) {
    const bullet = BULLET.exec(line);
    const last = parts[parts.length - 1];
    if (bullet) {
      const item = line.slice(bullet[0].length);
      if (last?.kind === "list") last.items.push(item);
      else parts.push({ kind: "list", items: [item] });
    } else if (last?.kind === "paragraph") last.lines.push(line);
    else parts.push({ kind: "paragraph", lines: [line] });
  }
  return parts;
}
