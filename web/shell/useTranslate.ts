// The translate hook: the current language's text of a key; the key itself when it has none.
// Placeholders in a text are left for the caller to fill.
import { useCallback } from "react";
import { useSettingsStore } from "../store/settingsStore";
import { lookup } from "./dictionary";

export function useTranslate(): { t: (key: string) => string; language: string } {
  const language = useSettingsStore((s) => s.language);
  const t = useCallback((key: string) => lookup(language, key), [language]);
  return { t, language };
}
