// The translate hook lives with the dictionary in ./i18n; screens may import it from here.
export { useTranslate, type Translate } from "./i18n/useTranslate";
