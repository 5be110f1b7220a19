// Compile-time checks of the dictionary's shape, run by `tsc` with the rest of the front end (no
// code here runs). Each marked line must fail to compile: a language that lacks a key, spells a key
// wrongly or is left out, and a translate call with a key the dictionary does not have.
import type { Language } from "../../store/settingsStore";
import type { DictionaryShape, TranslationKey } from "./dictionary";
import { en } from "./en";
import { nb } from "./nb";
import type { Translate } from "./useTranslate";

const { fileExit: _dropped, ...menuWithoutExit } = nb.menu;

// @ts-expect-error a Norwegian entry without menu.fileExit
export const missingKey: DictionaryShape = { ...nb, menu: menuWithoutExit };

export const misspeltKey: DictionaryShape = {
  ...nb,
  // @ts-expect-error menu.fileExitt is not a key
  menu: { ...nb.menu, fileExitt: "Avslutt" },
};

export const misspeltNestedKey: DictionaryShape = {
  ...en,
  // @ts-expect-error reports.klima.tittle is not a key
  reports: { ...en.reports, klima: { ...en.reports.klima, tittle: "Climate" } },
};

// @ts-expect-error a dictionary without its Norwegian entry
export const missingLanguage: Record<Language, DictionaryShape> = { en };

export function keysThatDoNotCompile(t: Translate["t"]): string[] {
  return [
    // @ts-expect-error misspelt key
    t("chat.sendd"),
    // @ts-expect-error a family is no text
    t("chat"),
    // @ts-expect-error a sub-object is no text
    t("reports.klima"),
  ];
}

// Keys built from data type-check through their id unions.
export const builtKeys: TranslationKey[] = [
  "help.categories.getting-started",
  "demoMessages.m07.text",
  "logs.audit.categories.auth",
];
