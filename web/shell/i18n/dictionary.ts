// The screens' dictionary: one constant tree of texts per language, English ("en") and Norwegian
// Bokmål ("nb"), with the same keys. Texts keep their placeholders ("{name}" or "${name}"); the
// calling screen replaces each exact token itself.
import type { Language } from "../../store/settingsStore";
import { en } from "./en";
import { nb } from "./nb";
import type { DictionaryShape } from "./shape";

export type { DictionaryShape } from "./shape";

export const DICTIONARY = { en, nb } as const satisfies Record<Language, DictionaryShape>;

export type DictionaryLanguage = keyof typeof DICTIONARY;

/** Every dotted path from a family down to a text, e.g. "chat.send" or "reports.klima.title". */
type LeafPaths<T> = {
  [K in keyof T & string]: T[K] extends string ? K : `${K}.${LeafPaths<T[K]>}`;
}[keyof T & string];

export type TranslationKey = LeafPaths<DictionaryShape>;

// The ids behind the keys that screens build from data.
export type HelpCategoryId = keyof DictionaryShape["help"]["categories"];
export type DemoCategoryId = keyof DictionaryShape["demoMessages"]["categories"];
export type DemoMessageId = Extract<keyof DictionaryShape["demoMessages"], `m${number}`>;
export type AuditCategory = keyof DictionaryShape["logs"]["audit"]["categories"];

const hasOwn = (node: object, name: string) => Object.prototype.hasOwnProperty.call(node, name);

/**
 * The text of `key` in `language`, or the key itself when a step of the path is missing or the
 * path ends on a family or sub-object. No fallback to the other language. Only the tree's own
 * properties count, so "toString" or "__proto__" never reach an object's prototype.
 */
export function lookup(language: string, key: string): string {
  let node: unknown = hasOwn(DICTIONARY, language) ? DICTIONARY[language as DictionaryLanguage] : undefined;
  for (const segment of key.split(".")) {
    if (typeof node !== "object" || node === null || !hasOwn(node, segment)) return key;
    node = (node as Record<string, unknown>)[segment];
  }
  return typeof node === "string" ? node : key;
}
