// The dictionary against its key list, its placeholder and line-break rules, the texts other parts
// of the program depend on, and the lookup rules.
import { describe, expect, it } from "vitest";
import { DICTIONARY, lookup } from "./dictionary";
import keyListText from "./dictionaryKeys.txt?raw";
import fixedTexts from "./fixedTexts.json";

type Tree = { [name: string]: string | Tree };

/** The key list: "family (count): a, b; sub: c, d; sub.deeper: e." per line, in order. */
function readKeyList(): { families: string[]; keys: string[] } {
  const families: string[] = [];
  const keys: string[] = [];
  for (const line of keyListText.split("\n")) {
    if (line.trim() === "" || line.startsWith("#")) continue;
    const m = /^(\w+) \((\d+)\): (.*)\.$/.exec(line);
    if (!m) throw new Error(`unreadable key line: ${line}`);
    const [, family, count, rest] = m;
    const own: string[] = [];
    rest.split("; ").forEach((part, i) => {
      const [prefix, items] =
        i === 0 ? ["", part] : [`${part.slice(0, part.indexOf(": "))}.`, part.slice(part.indexOf(": ") + 2)];
      for (const item of items.split(", ")) own.push(`${family}.${prefix}${item}`);
    });
    expect(own.length, `count of ${family}`).toBe(Number(count));
    families.push(family);
    keys.push(...own);
  }
  return { families, keys };
}

function leafPaths(tree: Tree, prefix = ""): string[] {
  return Object.entries(tree).flatMap(([name, node]) =>
    typeof node === "string" ? [prefix + name] : leafPaths(node, `${prefix}${name}.`),
  );
}

const list = readKeyList();
const languages = ["en", "nb"] as const;
const texts = (lang: (typeof languages)[number]) => list.keys.map((key) => [key, lookup(lang, key)] as const);

// Placeholder tokens: "{camelCase}" or the same with a dollar sign in front, as one token.
const PLACEHOLDER = /\$?\{[A-Za-z]+\}/g;
const BRACE_NAMES = [
  "amount",
  "an",
  "analyticsEvents",
  "audit",
  "auditEvents",
  "chats",
  "conv",
  "conversations",
  "current",
  "days",
  "err",
  "fail",
  "filteredBy",
  "kb",
  "knowledgeDocs",
  "lab",
  "labResults",
  "limit",
  "messages",
  "missing",
  "msg",
  "n",
  "name",
  "ok",
  "pct",
  "percent",
  "prefix",
  "product",
  "provider",
  "seconds",
  "tagline",
  "tokens",
  "total",
  "version",
  "website",
];
const DOLLAR_NAMES = ["amount", "trigger", "provider", "time", "seconds", "path", "error", "label", "count", "tokens"];
const MULTI_LINE = [
  "menu.aboutTpl",
  "dashboard.wipeConfirm",
  "profile.wipe.confirmBody",
  "billing.apiCustomerBody",
  "billing.creditCustomerBody",
  "demoMessages.m07.text",
  "demoMessages.m09.text",
  "demoMessages.m10.text",
  "demoMessages.m11.text",
  "demoMessages.m12.text",
  "demoMessages.m17.text",
];

describe("the key tree", () => {
  it("has in both languages exactly the listed keys, in the listed order", () => {
    for (const lang of languages) {
      expect(Object.keys(DICTIONARY[lang])).toEqual(list.families);
      expect(leafPaths(DICTIONARY[lang] as unknown as Tree)).toEqual(list.keys);
    }
  });

  it("has 1,234 keys of two segments, 248 of three and 5 of four", () => {
    const depths: Record<number, number> = {};
    for (const key of list.keys) depths[key.split(".").length] = (depths[key.split(".").length] ?? 0) + 1;
    expect(depths).toEqual({ 2: 1234, 3: 248, 4: 5 });
  });

  it("has a non-empty text at every leaf", () => {
    for (const lang of languages)
      for (const [key, text] of texts(lang)) expect(text.trim(), `${lang} ${key}`).not.toBe("");
  });
});

describe("placeholders", () => {
  it("are the same tokens in both languages, none twice in one text", () => {
    for (const key of list.keys) {
      const en = lookup("en", key).match(PLACEHOLDER) ?? [];
      const nb = lookup("nb", key).match(PLACEHOLDER) ?? [];
      expect([...nb].sort(), key).toEqual([...en].sort());
      expect(new Set(en).size, key).toBe(en.length);
    }
  });

  it("use only the known names, and each of them somewhere", () => {
    const brace = new Set<string>();
    const dollar = new Set<string>();
    for (const lang of languages)
      for (const [, text] of texts(lang))
        for (const token of text.match(PLACEHOLDER) ?? [])
          (token.startsWith("$") ? dollar : brace).add(token.replace(/^\$?\{|\}$/g, ""));
    expect([...brace].sort()).toEqual([...BRACE_NAMES].sort());
    expect([...dollar].sort()).toEqual([...DOLLAR_NAMES].sort());
  });

  it.each([
    ["billing.suspension.newWarnBody", ["${amount}", "{days}"]],
    ["buyCredits.loseBonusWarning", ["{amount}"]],
    ["welcome.balance", ["{amount}"]],
    ["billing.autoTopup.desc", ["${trigger}", "${amount}"]],
    ["knowledge.tokensPinnedTotal", ["${tokens}", "${count}"]],
    ["menu.aboutTpl", ["{product}", "{version}", "{tagline}", "{website}"]],
  ])("%s carries exactly %j", (key, tokens) => {
    for (const lang of languages)
      expect((lookup(lang, key).match(PLACEHOLDER) ?? []).sort()).toEqual([...tokens].sort());
  });
});

describe("texts", () => {
  it("break lines only in the multi-line texts", () => {
    for (const lang of languages) {
      const broken = texts(lang)
        .filter(([, text]) => text.includes("\n"))
        .map(([key]) => key);
      expect(broken.sort(), lang).toEqual([...MULTI_LINE].sort());
    }
  });

  it("lay out the About box: name and version, tagline, copyright, web address", () => {
    for (const lang of languages)
      expect(lookup(lang, "menu.aboutTpl")).toBe("{product} {version}\n\n{tagline}\n\n© Tolmar AS\n{website}\n\n");
  });

  it("keep the wording other parts of the program depend on", () => {
    for (const lang of languages)
      for (const [key, text] of Object.entries((fixedTexts as Record<string, Record<string, string>>)[lang]))
        expect(lookup(lang, key), `${lang} ${key}`).toBe(text);
  });

  it("name no Windows places or tools", () => {
    const windows = /windows|localappdata|appdata|credential manager|powershell|\b[a-z]:\\|\\\\/i;
    for (const lang of languages)
      for (const [key, text] of texts(lang)) expect(windows.test(text), `${lang} ${key}: ${text}`).toBe(false);
  });

  it("name the configured hosts and addresses, never another domain of the maker", () => {
    const hosts = /\b[\w-]+(\.[\w-]+)*\.(com|no|net|org|io|ai)\b/gi;
    const allowed = new Set(["www.example.com"]);
    for (const lang of languages)
      for (const [key, text] of texts(lang))
        for (const host of text.match(hosts) ?? []) expect(allowed.has(host), `${lang} ${key}: ${host}`).toBe(true);
    expect(lookup("en", "support.noAgent")).toContain("support@tolmar.example");
    expect(lookup("nb", "billing.enterpriseDiscountContact")).toContain("sales@tolmar.example");
  });
});

describe("lookup", () => {
  it.each([
    ["en", "chat.send", "Send"],
    ["nb", "menu.fileExit", "Avslutt"],
    ["nb", "common.errorPrefix", "Feil: "],
    ["en", "common.errorPrefix", "Error: "],
    ["en", "logs.audit.categories.auth", "Authentication"],
    ["en", "help.categories.getting-started", "Getting started"],
    ["nb", "help.categories.knowledge-base", "Kunnskapsbase"],
    ["nb", "honestSplit.heading", "Ærlig deling: 60/40"],
    // a family and a sub-object are no texts
    ["en", "chat", "chat"],
    ["en", "reports.klima", "reports.klima"],
    ["nb", "logs.audit.categories", "logs.audit.categories"],
    // a path that runs on past a text
    ["en", "chat.send.more", "chat.send.more"],
    // unknown keys answer themselves in both languages, with no fallback between them
    ["en", "chat.nope", "chat.nope"],
    ["nb", "chat.nope", "chat.nope"],
    ["en", "", ""],
    ["en", "help.categories.gettingStarted", "help.categories.gettingStarted"],
    // another language shows every key as itself
    ["de", "chat.send", "chat.send"],
    ["EN", "chat.send", "chat.send"],
    // names of the object prototype are not keys
    ["en", "toString", "toString"],
    ["en", "chat.constructor", "chat.constructor"],
    ["__proto__", "chat.send", "chat.send"],
  ])("%s %j → %j", (lang, key, text) => {
    expect(lookup(lang, key)).toBe(text);
  });

  it("answers the Norwegian text in Norwegian and the English one in English", () => {
    const differing = list.keys.filter((key) => lookup("en", key) !== lookup("nb", key));
    expect(differing.length).toBeGreaterThan(list.keys.length / 2);
    expect(lookup("en", "onboarding.cta")).toBe("Sign in with Tolmar");
    expect(lookup("nb", "onboarding.cta")).toBe("Logg inn med Tolmar");
  });
});
