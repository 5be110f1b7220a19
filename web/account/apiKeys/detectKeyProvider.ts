// Which provider a pasted API key belongs to, by its published prefix.

export const KEY_PROVIDER_NAMES = {
  openai: "OpenAI",
  anthropic: "Anthropic",
  google: "Google",
  xai: "xAI",
  groq: "Groq",
  cohere: "Cohere",
} as const;

export type KeyProvider = keyof typeof KEY_PROVIDER_NAMES;

// In order: Anthropic's prefix begins with OpenAI's, so it comes first. Google's is compared as
// pasted; the others in lower case.
const PREFIXES: { prefix: string; provider: KeyProvider; exactCase?: boolean }[] = [
  { prefix: "sk-ant-", provider: "anthropic" },
  { prefix: "sk-", provider: "openai" },
  { prefix: "AIza", provider: "google", exactCase: true },
  { prefix: "xai-", provider: "xai" },
  { prefix: "gsk_", provider: "groq" },
  { prefix: "co-", provider: "cohere" },
];

export function detectKeyProvider(text: string): KeyProvider | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const lower = trimmed.toLowerCase();
  for (const p of PREFIXES) if ((p.exactCase ? trimmed : lower).startsWith(p.prefix)) return p.provider;
  return null;
}
