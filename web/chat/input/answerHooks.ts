// The input bar's answer features that the send road calls at fixed points: the save request a
// prompt may carry ("… and save it to notes.md"), saving the finished answer to that file, and
// the automatic conversation title. The input bar's feature set fills these in; until then a
// prompt carries no save request and the other two leave everything as it is.
import type { ChatMessage } from "@/chat/records";

export interface SaveRequest {
  path: string;
  verb: string;
}

/** The save request found in a prompt, or null. */
export function detectSaveToFileRequest(_prompt: string): SaveRequest | null {
  return null;
}

/** Writes a finished answer's text to the requested file. */
export async function saveAnswerToFile(_request: SaveRequest, _text: string): Promise<void> {}

/** Gives the conversation an automatic title when it still may get one. */
export async function maybeAutoTitle(_convId: string, _messages: readonly ChatMessage[]): Promise<void> {}
