// The quick-chat window's one question: a stored "⚡" conversation, one non-streamed completion
// without history or pinned knowledge, and the answer (or the error) stored beside the question.
import type { ChatMessage } from "@/chat/records";
import { chatCompletion, detectProvider, getProviderBaseURL } from "@/lib/api";
import { errorText } from "@/lib/bridge";
import { buildVhxSystemPrompt } from "@/lib/systemPrompt";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useChatStore } from "@/store/chatStore";
import { useModelStore } from "@/store/modelStore";
import { getGatewayEndpoint, useSettingsStore, type ProviderKeyEntry } from "@/store/settingsStore";

const TITLE_LENGTH = 40;

/** "⚡ " and the question, cut to its first 40 characters and "…" when longer. */
export function quickTitle(text: string): string {
  const chars = Array.from(text);
  return "⚡ " + (chars.length > TITLE_LENGTH ? chars.slice(0, TITLE_LENGTH).join("") + "…" : text);
}

/**
 * The provider key a quick question uses: among the active keys with a value, the one of the
 * model's provider, else the first. A switched-off key is never used.
 */
export function pickProviderKey(
  keys: readonly ProviderKeyEntry[],
  modelProvider: string | undefined,
): ProviderKeyEntry | undefined {
  const usable = keys.filter((k) => k.key !== "" && k.active);
  return usable.find((k) => k.provider === modelProvider) ?? usable[0];
}

export interface QuickRoute {
  key: string;
  baseUrl: string;
}

/**
 * Where the question goes: in gateway mode the gateway key (with ":" and the provider key when
 * there is one) to the gateway's endpoint; in direct mode the provider key to its provider.
 * A notice's key when a key is missing.
 */
export async function quickRoute(modelProvider: string | undefined): Promise<QuickRoute | { notice: TranslationKey }> {
  const s = useSettingsStore.getState();
  const providerKey = pickProviderKey(s.providerKeys, modelProvider)?.key ?? "";
  if (s.apiMode === "varn-credits" || s.useProxy) {
    if (!s.varnApiKey) return { notice: "chat.noVarnKey" };
    return { key: providerKey ? `${s.varnApiKey}:${providerKey}` : s.varnApiKey, baseUrl: getGatewayEndpoint() };
  }
  if (!providerKey) return { notice: "chat.noApiKey" };
  const provider = await detectProvider(providerKey);
  return { key: providerKey, baseUrl: (provider ? await getProviderBaseURL(provider) : null) ?? "" };
}

const nowIso = () => new Date().toISOString();

function storeAnswer(convId: string, content: string): void {
  const answer: ChatMessage = {
    id: crypto.randomUUID(),
    convId,
    role: "assistant",
    content,
    tokensSaved: 0,
    recallCount: 0,
    ts: nowIso(),
  };
  useChatStore.getState().addMessage(answer);
}

/**
 * Asks one question. The conversation and the question are stored first; answers the text to
 * show (the answer, "Error: " and a message, a notice, or "" for nothing).
 */
export async function askQuickQuestion(
  convId: string,
  text: string,
  t: (key: TranslationKey) => string,
): Promise<string> {
  const chat = useChatStore.getState();
  const now = nowIso();
  chat.addConversation({ id: convId, title: quickTitle(text), createdAt: now, updatedAt: now });
  chat.addMessage({
    id: crypto.randomUUID(),
    convId,
    role: "user",
    content: text,
    tokensSaved: 0,
    recallCount: 0,
    ts: now,
  });

  const modelId = chat.selectedModelId;
  const models = useModelStore.getState().models;
  if (!modelId || models.length === 0) return t("quickchat.noModels");
  const route = await quickRoute(models.find((m) => m.id === modelId)?.providerKey);
  if ("notice" in route) return t(route.notice);

  const language = useSettingsStore.getState().language;
  let shown = "";
  try {
    const { data } = await chatCompletion(
      route.baseUrl,
      route.key,
      [
        { role: "system", content: buildVhxSystemPrompt(language) },
        { role: "user", content: text },
      ],
      modelId,
    );
    const content = data.choices?.[0]?.message?.content;
    if (typeof content === "string" && content !== "") shown = content;
    else if (data.error)
      shown =
        t("common.errorPrefix") +
        (typeof data.error.message === "string" ? data.error.message : JSON.stringify(data.error));
  } catch (e) {
    shown = t("common.errorPrefix") + errorText(e);
  }
  if (shown) storeAnswer(convId, shown);
  return shown;
}
