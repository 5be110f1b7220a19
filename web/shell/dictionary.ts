// The screens' texts in English and Norwegian Bokmål, looked up by dotted key. Both languages
// have the same keys.
export const DICTIONARY = {
  en: {
    onboarding: {
      cta: "Sign in with Tolmar",
    },
  },
  nb: {
    onboarding: {
      cta: "Logg inn med Tolmar",
    },
  },
} as const;

export type DictionaryLanguage = keyof typeof DICTIONARY;

/** The text of `key` in `language`, or the key itself when there is no text there. */
export function lookup(language: string, key: string): string {
  let node: unknown = (DICTIONARY as Record<string, unknown>)[language];
  for (const segment of key.split(".")) {
    if (typeof node !== "object" || node === null || !Object.prototype.hasOwnProperty.call(node, segment)) return key;
    node = (node as Record<string, unknown>)[segment];
  }
  return typeof node === "string" ? node : key;
}
