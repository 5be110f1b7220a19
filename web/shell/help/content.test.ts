// The built-in help content: both languages alike where they must be, the fixed parts as the
// product's tables give them, every layout screen with page help, and texts true for this build.
import { describe, expect, it } from "vitest";
import { DICTIONARY } from "../i18n/dictionary";
import { HELP_ARTICLES, HELP_FAQ } from "./content/helpContent";
import { DEMO_CATEGORIES, DEMO_PROMPTS } from "./content/demoPrompts";
import { PAGE_HELP_RECORDS } from "./content/pageHelpRecords";
import { ARTICLE_TABLE, DEMO_TABLE, FAQ_TABLE, LAYOUT_ROUTES, PAGE_HELP_TABLE } from "./fixtures/helpTables";
import { findPageHelp } from "./pageHelp";

describe("help articles and FAQ", () => {
  it("have the tabled categories, sort orders, icons and titles in both languages", () => {
    expect(HELP_ARTICLES.map((a) => [a.category, a.sort, a.icon, a.en.title, a.nb.title])).toEqual(ARTICLE_TABLE);
    expect(HELP_FAQ.map((f) => [f.sort, f.en.question])).toEqual(FAQ_TABLE);
  });

  it("have a body or an answer and a Norwegian question in each language", () => {
    for (const a of HELP_ARTICLES)
      for (const lang of ["en", "nb"] as const) expect(a[lang].body.length).toBeGreaterThan(150);
    for (const f of HELP_FAQ) {
      expect(f.nb.question).not.toBe(f.en.question);
      for (const lang of ["en", "nb"] as const) expect(f[lang].answer.length).toBeGreaterThan(60);
    }
  });

  it("carry no HTML", () => {
    const texts = [
      ...HELP_ARTICLES.flatMap((a) => [a.en.body, a.nb.body]),
      ...HELP_FAQ.flatMap((f) => [f.en.answer, f.nb.answer]),
    ];
    for (const text of texts) expect(text).not.toMatch(/<\/?[a-z][^>]*>/i);
  });
});

describe("page help records", () => {
  it("are the tabled 24, in order, with routes, icons, titles, English headings, shortcuts and tip counts", () => {
    expect(
      PAGE_HELP_RECORDS.map((r) => ({
        route: r.route,
        icon: r.icon,
        en: r.en.title,
        nb: r.nb.title,
        headings: r.en.sections.map((s) => s.heading),
        ...(r.en.shortcuts ? { shortcuts: r.en.shortcuts.map((s) => [s.keys, s.description]) } : {}),
        ...(r.en.tips ? { tips: r.en.tips.length } : {}),
        related: r.related ?? [],
      })),
    ).toEqual(PAGE_HELP_TABLE);
  });

  it("have blocks of the same shape in both languages", () => {
    for (const r of PAGE_HELP_RECORDS) {
      expect(r.nb.sections.length, r.route).toBe(r.en.sections.length);
      expect(r.nb.tips?.length ?? 0, r.route).toBe(r.en.tips?.length ?? 0);
      expect(
        r.nb.shortcuts?.map((s) => s.keys),
        r.route,
      ).toEqual(r.en.shortcuts?.map((s) => s.keys));
      for (const block of [r.en, r.nb]) {
        expect(block.intro, r.route).not.toBe("");
        for (const s of block.sections) expect(s.body.trim(), `${r.route} ${s.heading}`).not.toBe("");
      }
    }
  });

  it("cover every screen of the main layout and every related route", () => {
    const routes = PAGE_HELP_RECORDS.map((r) => r.route);
    for (const route of LAYOUT_ROUTES) expect(routes, route).toContain(route);
    for (const r of PAGE_HELP_RECORDS) for (const link of r.related ?? []) expect(routes, link).toContain(link);
    expect(findPageHelp("/settings/providers/openai")?.route).toBe("/settings/providers/:slug");
  });
});

describe("demo prompts", () => {
  it("have the tabled ids, categories and English labels, and a Norwegian label and text each", () => {
    expect(DEMO_PROMPTS.map((p) => [p.id, p.category, DICTIONARY.en.demoMessages[p.id].label])).toEqual(DEMO_TABLE);
    expect(DEMO_CATEGORIES).toEqual(Object.keys(DICTIONARY.en.demoMessages.categories));
    for (const p of DEMO_PROMPTS) {
      expect(DICTIONARY.nb.demoMessages[p.id].text).not.toBe(DICTIONARY.en.demoMessages[p.id].text);
      expect(DICTIONARY.nb.demoMessages[p.id].label).not.toBe("");
    }
  });

  it("keep line breaks to the code, the documents and the service list, and the long ones long", () => {
    for (const lang of ["en", "nb"] as const) {
      const broken = DEMO_PROMPTS.filter((p) => DICTIONARY[lang].demoMessages[p.id].text.includes("\n")).map(
        (p) => p.id,
      );
      expect(broken).toEqual(["m07", "m09", "m10", "m11", "m12", "m17"]);
      for (const id of ["m09", "m11", "m12"] as const)
        expect(DICTIONARY[lang].demoMessages[id].text.split(/\s+/).length, `${lang} ${id}`).toBeGreaterThan(300);
      const data = DICTIONARY[lang].demoMessages.m10.text;
      const rows = JSON.parse(data.slice(data.indexOf("["))) as unknown[];
      expect(rows).toHaveLength(8);
    }
  });
});

function leaves(node: object): string[] {
  return Object.values(node).flatMap((v: unknown) => (typeof v === "string" ? [v] : leaves(v as object)));
}

describe("every help text", () => {
  const all: string[] = [
    ...HELP_ARTICLES.flatMap((a) => [a.en.title, a.en.body, a.nb.title, a.nb.body]),
    ...HELP_FAQ.flatMap((f) => [f.en.question, f.en.answer, f.nb.question, f.nb.answer]),
    ...PAGE_HELP_RECORDS.flatMap((r) =>
      [r.en, r.nb].flatMap((b) => [
        b.title,
        b.intro,
        ...b.sections.flatMap((s) => [s.heading, s.body]),
        ...(b.tips ?? []),
        ...(b.shortcuts ?? []).map((s) => s.description),
      ]),
    ),
    ...(["en", "nb"] as const).flatMap((lang) =>
      [DICTIONARY[lang].pageHelp, DICTIONARY[lang].help, DICTIONARY[lang].demoMessages].flatMap(leaves),
    ),
  ];

  it.each([
    ["Windows", /\bWindows\b/],
    ["a drive letter", /\b[A-Z]:\\/],
    ["the Credential Manager", /credential manager/i],
    ["PowerShell", /powershell/i],
    ["an installer", /\.exe\b|\.msi\b/i],
    ["240 px", /240 ?px/],
  ])("names no %s", (_what, pattern) => {
    const hits = all.filter((text) => pattern.test(text));
    expect(hits).toEqual([]);
  });
});
