// The language saved with the settings, read straight from local storage: the error screen
// needs it when the stores themselves may be what failed.
import type { Language } from "@/store/settingsStore";

export function readStoredLanguage(): Language {
  try {
    const raw = localStorage.getItem("vhx-settings");
    if (!raw) return "en";
    const language = (JSON.parse(raw) as { state?: { language?: unknown } } | null)?.state?.language;
    return language === "nb" ? "nb" : "en";
  } catch {
    return "en";
  }
}
