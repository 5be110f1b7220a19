// The translate hook: the current language's text of a key, the key itself when it has none.
// Components that use it render again when the settings store's language changes.
import { useCallback } from "react";
import { useSettingsStore, type Language } from "../../store/settingsStore";
import { lookup, type TranslationKey } from "./dictionary";

export interface Translate {
  t: (key: TranslationKey) => string;
  language: Language;
}

export function useTranslate(): Translate {
  const language = useSettingsStore((s) => s.language);
  const t = useCallback((key: TranslationKey) => lookup(language, key), [language]);
  return { t, language };
}
