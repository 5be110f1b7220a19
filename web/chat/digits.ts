// Whole numbers with the digit grouping of the interface language (the web view's own default
// locale may be plain "C", which groups nothing).
const FORMATS = {
  nb: new Intl.NumberFormat("nb-NO"),
  en: new Intl.NumberFormat("en-US"),
};

export const groupDigits = (n: number, language: string): string =>
  (language === "nb" ? FORMATS.nb : FORMATS.en).format(n);
