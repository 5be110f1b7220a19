// The help view's content in the local database: reads of the articles and FAQ of a language, a
// search over them, and the seeding of the built-in content at the database's open. Database
// errors reach the caller.
import { getDb } from "@/lib/db";
import type { HelpCategoryId } from "../i18n/dictionary";

export type HelpLanguage = "en" | "nb";

export interface HelpArticle {
  id: string;
  category: HelpCategoryId;
  lang: string;
  sort_order: number;
  title: string;
  body: string;
  icon: string;
}

export interface HelpFaq {
  id: string;
  lang: string;
  sort_order: number;
  question: string;
  answer: string;
}

// "%" and "_" of the query act as wildcards; LIKE folds the case of ASCII letters only
const like = (query: string) => `%${query}%`;

export async function getHelpArticles(language: string): Promise<HelpArticle[]> {
  const db = await getDb();
  return db.select<HelpArticle>("SELECT * FROM help_articles WHERE lang = $1 ORDER BY sort_order", [language]);
}

export async function searchHelpArticles(language: string, query: string): Promise<HelpArticle[]> {
  const db = await getDb();
  return db.select<HelpArticle>(
    "SELECT * FROM help_articles WHERE lang = $1 AND (title LIKE $2 OR body LIKE $2) ORDER BY sort_order",
    [language, like(query)],
  );
}

export async function getHelpCategories(language: string): Promise<HelpCategoryId[]> {
  const db = await getDb();
  const rows = await db.select<{ category: HelpCategoryId }>(
    "SELECT category FROM help_articles WHERE lang = $1 GROUP BY category ORDER BY MIN(sort_order)",
    [language],
  );
  return rows.map((r) => r.category);
}

export async function getHelpFaqs(language: string): Promise<HelpFaq[]> {
  const db = await getDb();
  return db.select<HelpFaq>("SELECT * FROM help_faq WHERE lang = $1 ORDER BY sort_order", [language]);
}

export async function searchHelpFaqs(language: string, query: string): Promise<HelpFaq[]> {
  const db = await getDb();
  return db.select<HelpFaq>(
    "SELECT * FROM help_faq WHERE lang = $1 AND (question LIKE $2 OR answer LIKE $2) ORDER BY sort_order",
    [language, like(query)],
  );
}

/**
 * Writes the built-in articles and FAQ once per database: when both languages already have an
 * article nothing happens; otherwise every built-in row whose id is missing is added (rows that
 * exist stay as they are, so a later version's texts do not replace them).
 */
export async function seedHelpContent(): Promise<void> {
  const db = await getDb();
  const counts = await db.select<{ lang: string; cnt: number }>(
    "SELECT lang, COUNT(*) as cnt FROM help_articles GROUP BY lang",
  );
  const has = (lang: string) => counts.some((c) => c.lang === lang && Number(c.cnt) > 0);
  if (has("en") && has("nb")) return;

  const { HELP_ARTICLES, HELP_FAQ } = await import("./content/helpContent");
  for (const lang of ["en", "nb"] as const) {
    for (const a of HELP_ARTICLES) {
      await db.execute(
        "INSERT OR IGNORE INTO help_articles (id, category, lang, sort_order, title, body, icon) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        [`help-${lang}-${a.category}-${a.sort}`, a.category, lang, a.sort, a[lang].title, a[lang].body, a.icon],
      );
    }
  }
  for (const lang of ["en", "nb"] as const) {
    for (const f of HELP_FAQ) {
      await db.execute(
        "INSERT OR IGNORE INTO help_faq (id, lang, sort_order, question, answer) VALUES ($1, $2, $3, $4, $5)",
        [`faq-${lang}-${f.sort}`, lang, f.sort, f[lang].question, f[lang].answer],
      );
    }
  }
}
