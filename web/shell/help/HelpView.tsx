// The in-app manual at "/help": the articles of the language by category, a search over articles
// and FAQ, the FAQ and the keyboard shortcuts. Bodies and answers are plain text.
import { useEffect, useRef, useState, type ComponentType } from "react";
import { useLocation } from "react-router";
import {
  AlertTriangle,
  BarChart3,
  BookOpen,
  Brain,
  ChevronDown,
  ChevronRight,
  Clock,
  FlaskConical,
  HelpCircle,
  Info,
  Key,
  Keyboard,
  Layout,
  Loader2,
  LogOut,
  MessageSquare,
  Palette,
  Pin,
  Search,
  Settings,
  SlidersHorizontal,
  Target,
  User,
  WifiOff,
  Zap,
  type LucideProps,
} from "lucide-react";
import { errorText } from "@/lib/bridge";
import type { HelpCategoryId } from "../i18n/dictionary";
import { useTranslate } from "../useTranslate";
import { CategoryChips } from "./CategoryChips";
import { FRONTEND_VERSION } from "../layout/menuActions";
import {
  getHelpArticles,
  getHelpCategories,
  getHelpFaqs,
  searchHelpArticles,
  searchHelpFaqs,
  type HelpArticle,
  type HelpFaq,
} from "./helpService";

const ARTICLE_ICONS: Record<string, ComponentType<LucideProps>> = {
  info: Info,
  "message-square": MessageSquare,
  zap: Zap,
  "sliders-horizontal": SlidersHorizontal,
  "book-open": BookOpen,
  "flask-conical": FlaskConical,
  "bar-chart-3": BarChart3,
  settings: Settings,
  user: User,
  "wifi-off": WifiOff,
  clock: Clock,
  "alert-triangle": AlertTriangle,
  keyboard: Keyboard,
  key: Key,
  target: Target,
  pin: Pin,
  "log-out": LogOut,
  layout: Layout,
  brain: Brain,
  palette: Palette,
};

/** An article's icon; the info icon for a name outside the set. */
export function articleIcon(name: string): ComponentType<LucideProps> {
  return ARTICLE_ICONS[name] ?? Info;
}

const SEARCH_DELAY_MS = 300;

const SHORTCUTS = [
  ["Ctrl+N", "help.shortcutCtrlN"],
  ["Ctrl+1..6", "help.shortcutCtrlNav"],
  ["Alt+L", "help.shortcutAltL"],
  ["Enter", "help.shortcutEnter"],
  ["Shift+Enter", "help.shortcutShiftEnter"],
  ["Esc", "help.shortcutEsc"],
] as const;

function Card({ icon: Icon, title, text }: { icon: ComponentType<LucideProps>; title: string; text: string }) {
  const [open, setOpen] = useState(false);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="rounded-lg border border-varn-light-border bg-varn-light-surface dark:border-varn-dark-border dark:bg-varn-dark-surface">
      <button
        type="button"
        aria-expanded={open}
        className="flex w-full items-center gap-3 px-4 py-3 text-left"
        onClick={() => setOpen(!open)}
      >
        <Icon className="h-4 w-4 shrink-0 text-varn-accent" aria-hidden />
        <span className="flex-1 font-medium">{title}</span>
        <Chevron className="h-4 w-4 shrink-0 text-varn-light-muted dark:text-varn-dark-muted" aria-hidden />
      </button>
      {open && (
        <div className="px-4 pb-4 pl-11 text-sm leading-relaxed whitespace-pre-line text-varn-light-text dark:text-varn-dark-text">
          {text}
        </div>
      )}
    </div>
  );
}

export function HelpView() {
  const { t, language } = useTranslate();
  const { hash } = useLocation();
  const [articles, setArticles] = useState<HelpArticle[]>([]);
  const [categories, setCategories] = useState<HelpCategoryId[]>([]);
  const [faqs, setFaqs] = useState<HelpFaq[]>([]);
  // the language whose content has loaded (or failed to); until it is the current one, a spinner
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  // the chosen category belongs to the language it was chosen in: a change of language clears it
  const [chosen, setChosen] = useState<{ language: string; id: HelpCategoryId } | null>(null);
  const loading = loadedFor !== language;
  const category = chosen?.language === language ? chosen.id : null;
  const setCategory = (id: HelpCategoryId | null) => setChosen(id ? { language, id } : null);
  // the last search started; an answer of an older one is dropped
  const searchRun = useRef(0);

  useEffect(() => {
    let current = true;
    searchRun.current++;
    void (async () => {
      try {
        const [a, c, f] = await Promise.all([
          getHelpArticles(language),
          getHelpCategories(language),
          getHelpFaqs(language),
        ]);
        if (!current) return;
        setArticles(a);
        setCategories(c);
        setFaqs(f);
      } catch (e) {
        console.warn("[HelpView] Failed to load help content:", errorText(e));
      } finally {
        if (current) setLoadedFor(language);
      }
    })();
    return () => {
      current = false;
    };
  }, [language]);

  const trimmed = query.trim();
  const searching = trimmed !== "";

  const onQuery = (value: string) => {
    setQuery(value);
    if (value.trim() !== "" || !searching) return;
    // the search was cleared: the full lists again at once
    const run = ++searchRun.current;
    void Promise.all([getHelpArticles(language), getHelpFaqs(language)])
      .then(([a, f]) => {
        if (run !== searchRun.current) return;
        setArticles(a);
        setFaqs(f);
      })
      .catch(() => undefined);
  };

  useEffect(() => {
    if (trimmed === "") return;
    const timer = setTimeout(() => {
      const run = ++searchRun.current;
      void Promise.all([searchHelpArticles(language, trimmed), searchHelpFaqs(language, trimmed)])
        .then(([a, f]) => {
          if (run !== searchRun.current) return;
          setArticles(a);
          setFaqs(f);
        })
        .catch((e: unknown) => console.warn("[HelpView] Search failed:", errorText(e)));
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [trimmed, language]);

  useEffect(() => {
    if (loading || hash.length <= 1) return;
    const id = decodeURIComponent(hash.slice(1));
    const frame = requestAnimationFrame(() => {
      document.getElementById(id)?.scrollIntoView({ behavior: "smooth" });
    });
    return () => cancelAnimationFrame(frame);
  }, [loading, hash, language]);

  if (loading) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-varn-light-muted dark:text-varn-dark-muted">
        <Loader2 className="h-5 w-5 animate-spin" aria-hidden />
        <span>{t("help.loading")}</span>
      </div>
    );
  }

  const shown = category ? articles.filter((a) => a.category === category) : articles;
  const groups: { category: HelpCategoryId; items: HelpArticle[] }[] = [];
  for (const a of shown) {
    const group = groups.find((g) => g.category === a.category);
    if (group) group.items.push(a);
    else groups.push({ category: a.category, items: [a] });
  }
  const groupHeading =
    "mb-2 text-xs font-semibold uppercase tracking-wide text-varn-light-muted dark:text-varn-dark-muted";

  return (
    <div className="h-full overflow-y-auto bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text">
      <div className="mx-auto max-w-3xl space-y-6 p-6">
        <header>
          <h1 className="text-2xl font-semibold">{t("help.title")}</h1>
          <p className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {t("common.appName") + " v" + FRONTEND_VERSION}
          </p>
        </header>
        <div className="relative">
          <Search
            className="absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-varn-light-muted dark:text-varn-dark-muted"
            aria-hidden
          />
          <input
            type="search"
            value={query}
            placeholder={t("help.searchPlaceholder")}
            aria-label={t("help.searchPlaceholder")}
            className="w-full rounded-lg border border-varn-light-border bg-varn-light-surface py-2 pr-3 pl-9 outline-none focus:border-varn-accent dark:border-varn-dark-border dark:bg-varn-dark-surface"
            onChange={(e) => onQuery(e.target.value)}
          />
        </div>
        {!searching && (
          <CategoryChips
            categories={categories}
            selected={category}
            onSelect={setCategory}
            allLabel={t("help.allCategories")}
            label={(c) => t(`help.categories.${c}`)}
          />
        )}
        {searching && articles.length === 0 && faqs.length === 0 && (
          <p className="text-varn-light-muted dark:text-varn-dark-muted">{t("help.searchNoResults")}</p>
        )}
        {groups.map((g) => (
          <section key={g.category} aria-label={t(`help.categories.${g.category}`)}>
            <h2 className={groupHeading}>{t(`help.categories.${g.category}`)}</h2>
            <div className="space-y-2">
              {g.items.map((a) => (
                <Card key={a.id} icon={articleIcon(a.icon)} title={a.title} text={a.body} />
              ))}
            </div>
          </section>
        ))}
        {faqs.length > 0 && (
          <section aria-label={t("help.faqTitle")}>
            <h2 className="mb-2 text-lg font-semibold">{t("help.faqTitle")}</h2>
            <div className="space-y-2">
              {faqs.map((f) => (
                <Card key={f.id} icon={HelpCircle} title={f.question} text={f.answer} />
              ))}
            </div>
          </section>
        )}
        <section
          id="shortcuts"
          className="rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface"
        >
          <h2 className="mb-3 text-lg font-semibold">{t("help.shortcutsTitle")}</h2>
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-2 text-sm">
            {SHORTCUTS.map(([keys, text]) => (
              <div key={keys} className="contents">
                <dt>
                  <kbd className="rounded border border-varn-light-border bg-varn-light-bg px-1.5 py-0.5 font-mono text-xs dark:border-varn-dark-border dark:bg-varn-dark-bg">
                    {keys}
                  </kbd>
                </dt>
                <dd>{t(text)}</dd>
              </div>
            ))}
          </dl>
        </section>
        <footer className="pb-4 text-center text-xs text-varn-light-muted dark:text-varn-dark-muted">
          {t("help.copyright")}
        </footer>
      </div>
    </div>
  );
}
