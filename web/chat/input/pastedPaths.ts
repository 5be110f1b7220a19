// Paths pasted into the input box: each readable one becomes an attachment and leaves the text.
import type { Attachment } from "@/chat/send/sendRoad";
import { commands, errorText, paths } from "@/lib/bridge";
import { expandHome, findPastedPaths, isHomePath } from "./savePaths";

export interface PastedPaths {
  /** the files read, in the order their paths stood */
  items: Attachment[];
  /** the text to insert: with a file read, the rest with its white space made single blanks; else the paste unchanged */
  text: string;
}

const lastSegment = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

const removeFirst = (text: string, part: string) => {
  const at = text.indexOf(part);
  return at < 0 ? text : text.slice(0, at) + text.slice(at + part.length);
};

/** Whether pasted text names a path worth reading (then the paste is taken over). */
export function hasPastedPaths(text: string): boolean {
  return findPastedPaths(text).length > 0;
}

/** Reads the paths in pasted text; a path that cannot be read stays in the text. */
export async function readPastedPaths(pasted: string): Promise<PastedPaths> {
  const found = findPastedPaths(pasted);
  const items: Attachment[] = [];
  let rest = pasted;
  let home: string | null = null;
  for (const path of found) {
    try {
      if (isHomePath(path)) home ??= await paths.homeDir();
      const content = await commands.readTextFileForChat(home ? expandHome(path, home) : path);
      items.push({ name: lastSegment(path), content });
      rest = removeFirst(rest, `"${path}"`);
      rest = removeFirst(rest, path);
    } catch (e) {
      console.warn("[InputBar] paste-path read failed:", path, errorText(e));
    }
  }
  if (items.length === 0) return { items, text: pasted };
  return { items, text: rest.replace(/\s+/g, " ").trim() };
}
