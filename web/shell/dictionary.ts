// The dictionary lives in ./i18n; this module keeps the older import path working.
export { DICTIONARY, lookup, type DictionaryLanguage, type TranslationKey } from "./i18n/dictionary";
