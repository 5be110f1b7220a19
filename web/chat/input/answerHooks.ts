// The input bar's answer features that the send road calls at fixed points: the save request a
// prompt may carry ("… og lagre svaret i ~/ut/"), saving the finished answer to that file, and
// the automatic conversation title at the fifth user message.
import { create } from "zustand";
import type { ChatMessage } from "@/chat/records";
import { chatCompletion, detectProvider, getProviderBaseURL, type ChatMessageInput } from "@/lib/api";
import { commands, errorText, paths } from "@/lib/bridge";
import { CREDENTIALS, getCredential } from "@/lib/credentials";
import { useChatStore } from "@/store/chatStore";
import { useModelStore } from "@/store/modelStore";
import { getGatewayEndpoint, useSettingsStore } from "@/store/settingsStore";
import { expandHome, isAbsoluteHere, isHomePath, saveTarget, siblingNames, type SaveRequest } from "./savePaths";

export { detectSaveToFileRequest, type SaveRequest } from "./savePaths";

// --- the status chip of a save -------------------------------------------------------------

export type SaveChip =
  { state: "pending"; path: string } | { state: "ok"; path: string } | { state: "err"; error: string };

export const SAVE_OK_MS = 6_000;
export const SAVE_ERR_MS = 12_000;

interface SaveChipState {
  chip: SaveChip | null;
  dismiss(): void;
}

let chipTimer: ReturnType<typeof setTimeout> | null = null;

/** The one save chip above the input row; a new one replaces the last. */
export const useSaveChip = create<SaveChipState>()((set) => ({
  chip: null,
  dismiss() {
    if (chipTimer !== null) clearTimeout(chipTimer);
    chipTimer = null;
    set({ chip: null });
  },
}));

function showChip(chip: SaveChip, lifetimeMs?: number): void {
  if (chipTimer !== null) clearTimeout(chipTimer);
  chipTimer = null;
  useSaveChip.setState({ chip });
  if (lifetimeMs !== undefined)
    chipTimer = setTimeout(() => {
      chipTimer = null;
      if (useSaveChip.getState().chip === chip) useSaveChip.setState({ chip: null });
    }, lifetimeMs);
}

// --- saving an answer ----------------------------------------------------------------------

/** The first free name for `target`: itself, else a sibling beside it (an existing file is never replaced). */
async function freeName(target: string, now: Date): Promise<string> {
  if (!(await commands.fsGetInfo(target)).exists) return target;
  for (const name of siblingNames(target, now)) if (!(await commands.fsGetInfo(name)).exists) return name;
  return target; // the generator never ends
}

/**
 * Writes a finished answer's text, as received, to the requested file. A folder gets a
 * "varn-svar-<stamp>.md" file; a name that is taken gets a sibling, so nothing is overwritten.
 * The outcome shows as the save chip (6 s when saved, 12 s when not).
 */
export async function saveAnswerToFile(request: SaveRequest, text: string): Promise<void> {
  if (!text.trim()) return;
  const now = new Date();
  try {
    const path = isHomePath(request.path) ? expandHome(request.path, await paths.homeDir()) : request.path;
    if (!isAbsoluteHere(path)) {
      showChip({ state: "err", error: `Not an absolute path on this system: ${path}` }, SAVE_ERR_MS);
      return;
    }
    let target = saveTarget(path, now);
    showChip({ state: "pending", path: target });
    target = await freeName(target, now);
    await commands.writeTextFileWithDirs(target, text);
    showChip({ state: "ok", path: target }, SAVE_OK_MS);
  } catch (e) {
    console.warn("[InputBar] saving the answer failed:", errorText(e));
    showChip({ state: "err", error: errorText(e) }, SAVE_ERR_MS);
  }
}

// --- the automatic title ---------------------------------------------------------------------

export const TITLE_MODEL = "gpt-4o-mini";
const TITLE_AT_USER_MESSAGE = 5;
const TITLE_TURNS = 4;
const TITLE_TURN_CHARS = 400;

export const TITLE_INSTRUCTIONS = [
  "You will read the last few turns of a chat conversation and return a short, descriptive title for it.",
  "",
  "Rules:",
  "- 3 to 5 words maximum",
  "- No quotes, no punctuation at the end",
  "- Match the language the USER writes in (Norwegian → Norwegian title, English → English title)",
  '- Capture the actual topic, not generic words like "Chat" or "Question"',
  "- Return ONLY the title, nothing else",
].join("\n");

export const TITLE_REQUEST = "Now write the title for this conversation. Reply with the title only.";

/** A model's reply tidied into a title: no quotes, "Title:" or end punctuation; at most 8 words and 60 characters. */
export function cleanTitle(reply: string): string {
  let t = reply.trim();
  t = t
    .replace(/^["'`]+/, "")
    .replace(/["'`]+$/, "")
    .trim();
  t = t.replace(/^title:\s*/i, "").trim();
  t = t.replace(/[.!?]+$/, "").trim();
  const words = t.split(/\s+/).filter(Boolean);
  if (words.length > 8) t = words.slice(0, 8).join(" ");
  if (t.length > 60) t = t.slice(0, 60);
  return t;
}

/** Where the title is asked: the gateway, or in direct mode the provider the answers come from. */
async function titleRoute(
  messages: readonly ChatMessage[],
): Promise<{ base: string; key: string; model: string } | null> {
  const settings = useSettingsStore.getState();
  const gateway = settings.apiMode === "varn-credits" || settings.useProxy;
  if (gateway) {
    const base = getGatewayEndpoint();
    let key = settings.varnApiKey;
    if (!key) {
      try {
        key = (await getCredential(CREDENTIALS.gatewayKey)) ?? "";
      } catch {
        return null;
      }
    }
    return key ? { base, key, model: TITLE_MODEL } : null;
  }
  const answered = [...messages].reverse().find((m) => m.role === "assistant" && m.modelUsed);
  const model = answered?.modelUsed || useChatStore.getState().selectedModelId;
  const providerKey = useModelStore.getState().models.find((m) => m.id === model)?.providerKey;
  const usable = settings.providerKeys.filter((k) => k.key && k.active);
  const entry = usable.find((k) => k.provider === providerKey) ?? usable[0];
  if (!entry) return null;
  const provider = await detectProvider(entry.key);
  const base = provider ? ((await getProviderBaseURL(provider)) ?? "") : "";
  return { base, key: entry.key, model };
}

/** A short title for a conversation from its last turns, or null. */
export async function generateConversationTitle(messages: readonly ChatMessage[]): Promise<string | null> {
  if (messages.length === 0) return null;
  try {
    const route = await titleRoute(messages);
    if (!route) return null;
    const prompt: ChatMessageInput[] = [{ role: "system", content: TITLE_INSTRUCTIONS }];
    for (const m of messages.slice(-TITLE_TURNS))
      prompt.push({
        role: m.role === "assistant" ? "assistant" : "user",
        content: (m.content ?? "").slice(0, TITLE_TURN_CHARS),
      });
    prompt.push({ role: "user", content: TITLE_REQUEST });
    const answer = await chatCompletion(route.base, route.key, prompt, route.model);
    if (answer.status < 200 || answer.status > 299) return null;
    const data = answer.data as { choices?: { message?: { content?: unknown } }[] } | null;
    const content = data?.choices?.[0]?.message?.content;
    const title = cleanTitle(typeof content === "string" ? content : "");
    return title.length >= 2 ? title : null;
  } catch {
    return null;
  }
}

/**
 * Gives a conversation its automatic title at its fifth user message, once, and never after the
 * user renamed it. Every failure leaves the title as it is, without a message.
 */
export async function maybeAutoTitle(
  convId: string,
  messages: readonly ChatMessage[] = useChatStore.getState().messages,
): Promise<void> {
  if (!convId) return;
  const find = () => useChatStore.getState().conversations.find((c) => c.id === convId);
  const conversation = find();
  if (!conversation || conversation.autoTitled === false) return;
  const own = messages.filter((m) => m.convId === convId);
  if (own.filter((m) => m.role === "user").length !== TITLE_AT_USER_MESSAGE) return;
  const title = await generateConversationTitle(own);
  if (!title) return;
  const now = find();
  if (!now || now.autoTitled === false || now.title === title) return;
  useChatStore.getState().setAutoTitle(convId, title);
}
