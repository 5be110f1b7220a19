// The request client: non-streaming chat completions to the gateway or, in direct mode, to a
// provider with the user's own key, and the pieces every chat request needs (the gateway's proxy
// headers, the provider a key belongs to, a provider's base URL).
import build from "../../native/config/build.json";
import type { HttpResult } from "./bridge";
import { getAccessToken } from "./authService";
import {
  detectProviderFromCatalog,
  getCatalogProviderBaseUrl,
  getDefaultModelForProvider,
  getModel,
} from "./catalogClient";
import { httpRequest } from "./http";
import { getGatewayEndpoint } from "@/store/settingsStore";

export { httpRequest, type HttpRequestOptions } from "./http";

export interface ChatMessageInput {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface ChatCompletionData {
  id?: string;
  choices?: { message: { role: string; content: string }; finish_reason: string }[];
  usage?: { prompt_tokens: number; completion_tokens: number; total_tokens: number };
  error?: { message?: string; [member: string]: unknown };
  [member: string]: unknown;
}

export interface ChatCompletionResult {
  data: ChatCompletionData;
  headers: Record<string, string>;
  status: number;
}

// --- answer bodies -------------------------------------------------------------------------

/** An answer body as JSON, or an error object when it is not JSON. */
export function readAnswerBody(status: number, body: string): ChatCompletionData {
  try {
    return JSON.parse(body) as ChatCompletionData;
  } catch {
    if (status >= 400) {
      const text = body
        .slice(0, 200)
        .replace(/<[^>]*>/g, "")
        .trim();
      return { error: { message: "HTTP " + status + ": " + (text || "Server error") } };
    }
    return { error: { message: "Unexpected response (not JSON): " + body.slice(0, 100) } };
  }
}

// --- proxy headers -------------------------------------------------------------------------

/** The gateway's headers: its key, the user's access token and the client id. */
export async function buildVarnProxyHeaders(gatewayKey: string): Promise<Record<string, string>> {
  const token = await getAccessToken();
  if (token) return { "X-Varn-Key": gatewayKey, Authorization: "Bearer " + token, "X-Client-Id": "vhx" };
  console.warn("[api] buildVarnProxyHeaders: no OIDC token, falling back to legacy single-key auth");
  return { Authorization: "Bearer " + gatewayKey };
}

// --- providers -----------------------------------------------------------------------------

const PROVIDER_CACHE_SIZE = 50;
// key → provider id (or null); Map order is the order of last use, least recent first
const providerCache = new Map<string, string | null>();

/** The catalog provider an API key belongs to, or null; remembered for the last 50 keys. */
export async function detectProvider(apiKey: string): Promise<string | null> {
  if (!apiKey) return null;
  if (providerCache.has(apiKey)) {
    const hit = providerCache.get(apiKey) as string | null;
    providerCache.delete(apiKey);
    providerCache.set(apiKey, hit);
    return hit;
  }
  const found = await detectProviderFromCatalog(apiKey);
  if (found === null)
    console.warn(
      "[api] detectProvider: unknown key prefix, no match in catalog. Set provider manually in Settings → Providers.",
    );
  providerCache.delete(apiKey);
  if (providerCache.size >= PROVIDER_CACHE_SIZE) providerCache.delete(providerCache.keys().next().value as string);
  providerCache.set(apiKey, found);
  return found;
}

export function getProviderBaseURL(providerId: string): Promise<string | null> {
  return getCatalogProviderBaseUrl(providerId);
}

// --- chat completions ----------------------------------------------------------------------

function hostOf(url: string): string | null {
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

function isGatewayBase(baseURL: string): boolean {
  if (!baseURL) return false;
  const host = hostOf(baseURL);
  return host !== null && host === hostOf(getGatewayEndpoint());
}

function isOpenAiOrigin(baseURL: string): boolean {
  try {
    const u = new URL(baseURL);
    return u.protocol === "https:" && u.host === build.openaiApiHost && u.pathname === "/" && !u.search && !u.hash;
  } catch {
    return false;
  }
}

// Header names compare without regard to case: a later one replaces an earlier one of the same name.
function mergeHeaders(...maps: Record<string, string>[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const map of maps)
    for (const [name, value] of Object.entries(map)) {
      for (const existing of Object.keys(out)) if (existing.toLowerCase() === name.toLowerCase()) delete out[existing];
      out[name] = value;
    }
  return out;
}

async function openAiStyleRequest(
  base: string,
  key: string,
  messages: ChatMessageInput[],
  model: string,
  extraHeaders: Record<string, string>,
  tools: unknown[],
): Promise<ChatCompletionResult> {
  const auth = isGatewayBase(base) ? await buildVarnProxyHeaders(key) : { Authorization: "Bearer " + key };
  const headers = mergeHeaders({ "Content-Type": "application/json" }, auth, extraHeaders);
  const body: Record<string, unknown> = { model, messages };
  if (tools.length > 0) {
    body.tools = tools;
    body.tool_choice = "auto";
  }
  const res = await httpRequest(base + "/v1/chat/completions", { method: "POST", headers, body: JSON.stringify(body) });
  return { data: readAnswerBody(res.status, res.body), headers: res.headers, status: res.status };
}

interface AnthropicAnswer {
  id?: string;
  content?: { type?: string; text?: string }[];
  stop_reason?: string;
  usage?: { input_tokens?: number; output_tokens?: number };
  error?: { message?: string; [member: string]: unknown };
}

async function anthropicRequest(
  base: string,
  key: string,
  messages: ChatMessageInput[],
  model: string,
  extraHeaders: Record<string, string>,
): Promise<ChatCompletionResult> {
  const system = messages.find((m) => m.role === "system");
  const rest = messages.filter((m) => m.role !== "system");
  let maxTokens = 4096;
  try {
    const m = await getModel(model);
    if (typeof m?.max_output_tokens === "number" && m.max_output_tokens > 0) maxTokens = m.max_output_tokens;
  } catch {
    // no catalog entry: the default limit
  }
  const body: Record<string, unknown> = { model, max_tokens: maxTokens, messages: rest };
  if (system) body.system = system.content;
  const headers = mergeHeaders(
    { "Content-Type": "application/json", "x-api-key": key, "anthropic-version": "2023-06-01" },
    extraHeaders,
  );
  const res: HttpResult = await httpRequest(base + "/v1/messages", {
    method: "POST",
    headers,
    body: JSON.stringify(body),
  });
  const m = readAnswerBody(res.status, res.body) as AnthropicAnswer;
  const first = Array.isArray(m.content) ? m.content[0] : undefined;
  const content =
    typeof first?.text === "string" ? first.text : typeof m.error?.message === "string" ? m.error.message : "";
  const input = typeof m.usage?.input_tokens === "number" ? m.usage.input_tokens : 0;
  const output = typeof m.usage?.output_tokens === "number" ? m.usage.output_tokens : 0;
  const data: ChatCompletionData = {
    id: typeof m.id === "string" ? m.id : "",
    choices: [{ message: { role: "assistant", content }, finish_reason: m.stop_reason || "stop" }],
    usage: { prompt_tokens: input, completion_tokens: output, total_tokens: input + output },
  };
  if (m.error !== undefined) {
    data.error = m.error;
    data.choices = [];
  }
  return { data, headers: res.headers, status: res.status };
}

/**
 * One non-streaming chat completion to the gateway or a provider. Throws on configuration errors
 * and when the request cannot be sent; an HTTP error status is returned.
 */
export async function chatCompletion(
  baseURL: string,
  apiKey: string,
  messages: ChatMessageInput[],
  model: string,
  extraHeaders: Record<string, string> = {},
  tools: unknown[] = [],
): Promise<ChatCompletionResult> {
  const provider = isGatewayBase(baseURL) ? "varn" : await detectProvider(apiKey);
  if (!provider)
    throw new Error("Unable to detect provider from API key — set provider manually in Settings → Providers.");
  const useModel = model || (await getDefaultModelForProvider(provider));
  if (!useModel) throw new Error(`No default model in catalog for provider "${provider}" — pick a model manually.`);

  if (provider === "varn") {
    const base = baseURL || (await getProviderBaseURL("varn"));
    if (!base) throw new Error("Varn proxy URL not in catalog and no baseURL provided.");
    return openAiStyleRequest(base, apiKey, messages, useModel, extraHeaders, tools);
  }
  const base = !baseURL || isOpenAiOrigin(baseURL) ? ((await getProviderBaseURL(provider)) ?? baseURL) : baseURL;
  if (!base) throw new Error(`No base URL in catalog for provider "${provider}".`);
  if (provider === "anthropic") return anthropicRequest(base, apiKey, messages, useModel, extraHeaders);
  return openAiStyleRequest(base, apiKey, messages, useModel, extraHeaders, tools);
}
