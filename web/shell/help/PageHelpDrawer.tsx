// The page-help drawer at the right edge of the main window: the record of the current route in
// the current language, or a pointer to the full help when the route has none.
import type { ComponentType } from "react";
import { useLocation, useNavigate } from "react-router";
import {
  BarChart3,
  BookOpen,
  Brain,
  Cpu,
  FileBarChart,
  FileText,
  FlaskConical,
  Gauge,
  HelpCircle,
  Info,
  Key,
  Keyboard,
  LayoutDashboard,
  Leaf,
  List,
  ListTree,
  MessageSquare,
  Plug,
  PlugZap,
  Settings,
  Shield,
  ShieldCheck,
  User,
  Wallet,
  X,
  Zap,
  type LucideProps,
} from "lucide-react";
import { useHelpPanelStore } from "@/store/helpPanelStore";
import { useModalDialog } from "../dialog/useModalDialog";
import { useTranslate } from "../useTranslate";
import { findPageHelp, formatBody, pageHelpBlock, relatedLabel, type PageHelpBlock } from "./pageHelp";

const ICONS: Record<string, ComponentType<LucideProps>> = {
  "message-square": MessageSquare,
  "layout-dashboard": LayoutDashboard,
  wallet: Wallet,
  user: User,
  "book-open": BookOpen,
  "bar-chart-3": BarChart3,
  "flask-conical": FlaskConical,
  settings: Settings,
  plug: Plug,
  "plug-zap": PlugZap,
  key: Key,
  leaf: Leaf,
  "file-bar-chart": FileBarChart,
  "file-text": FileText,
  cpu: Cpu,
  gauge: Gauge,
  "shield-check": ShieldCheck,
  "list-tree": ListTree,
  list: List,
  shield: Shield,
  brain: Brain,
  "help-circle": HelpCircle,
  info: Info,
  zap: Zap,
  keyboard: Keyboard,
};

/** The icon of a page-help record's icon name; a generic one for names not in the set. */
export function pageHelpIcon(name: string): ComponentType<LucideProps> {
  return ICONS[name] ?? Info;
}

function HeaderIcon({ icon: Icon }: { icon: ComponentType<LucideProps> }) {
  return <Icon className="mt-0.5 h-5 w-5 shrink-0 text-varn-accent" aria-hidden />;
}

function Body({ text }: { text: string }) {
  return (
    <>
      {formatBody(text).map((part, i) =>
        part.kind === "list" ? (
          <ul key={i} className="my-1 list-disc space-y-0.5 pl-5">
            {part.items.map((item, j) => (
              <li key={j}>{item}</li>
            ))}
          </ul>
        ) : (
          <p key={i} className="my-1 whitespace-pre-line">
            {part.lines.join("\n")}
          </p>
        ),
      )}
    </>
  );
}

function RecordBody({
  block,
  related,
  language,
  go,
  headings,
}: {
  block: PageHelpBlock;
  related: readonly string[];
  language: string;
  go: (route: string) => void;
  headings: { tips: string; shortcuts: string; related: string };
}) {
  const heading = "mb-1 text-xs font-semibold uppercase tracking-wide text-varn-light-muted dark:text-varn-dark-muted";
  return (
    <>
      <p className="mb-4">{block.intro}</p>
      {block.sections.map((s) => (
        <section key={s.heading} className="mb-4">
          <h3 className={heading}>{s.heading}</h3>
          <Body text={s.body} />
        </section>
      ))}
      {block.tips && block.tips.length > 0 && (
        <section className="mb-4 rounded-md border border-varn-accent/40 bg-varn-accent/10 p-3">
          <h3 className={heading}>{headings.tips}</h3>
          <ul className="list-disc space-y-1 pl-5">
            {block.tips.map((tip) => (
              <li key={tip}>{tip}</li>
            ))}
          </ul>
        </section>
      )}
      {block.shortcuts && block.shortcuts.length > 0 && (
        <section className="mb-4">
          <h3 className={heading}>{headings.shortcuts}</h3>
          <ul className="space-y-1">
            {block.shortcuts.map((s) => (
              <li key={s.keys} className="flex items-center gap-2">
                <kbd className="rounded border border-varn-light-border bg-varn-light-bg px-1.5 py-0.5 font-mono text-xs dark:border-varn-dark-border dark:bg-varn-dark-bg">
                  {s.keys}
                </kbd>
                <span>{s.description}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {related.length > 0 && (
        <section className="mb-4">
          <h3 className={heading}>{headings.related}</h3>
          <ul className="space-y-1">
            {related.map((route) => (
              <li key={route}>
                <button type="button" className="text-varn-accent hover:underline" onClick={() => go(route)}>
                  {relatedLabel(route, language)}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}

export function PageHelpDrawer() {
  const isOpen = useHelpPanelStore((s) => s.isOpen);
  const closeHelp = useHelpPanelStore((s) => s.closeHelp);
  const { t, language } = useTranslate();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const drawer = useModalDialog<HTMLElement>(isOpen, { onEscape: closeHelp });

  if (!isOpen) return null;

  const record = findPageHelp(pathname);
  const block = record ? pageHelpBlock(record, language) : null;
  const go = (route: string) => {
    closeHelp();
    void navigate(route);
  };
  const fullHelpButton = (
    <button
      type="button"
      className="rounded-md bg-varn-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-varn-accent/90"
      onClick={() => go("/help")}
    >
      {t("pageHelp.openFullHelp")}
    </button>
  );

  return (
    <>
      <div
        data-testid="page-help-backdrop"
        className="fixed inset-0 z-40 bg-black/20 dark:bg-black/40"
        onClick={closeHelp}
      />
      <aside
        ref={drawer}
        role="dialog"
        aria-modal="true"
        aria-label={t("pageHelp.drawerLabel")}
        className="fixed top-0 right-0 z-50 flex h-full w-[420px] max-w-[90%] flex-col border-l border-varn-light-border bg-varn-light-surface text-varn-light-text shadow-xl dark:border-varn-dark-border dark:bg-varn-dark-surface dark:text-varn-dark-text"
      >
        <header className="flex items-start gap-3 border-b border-varn-light-border p-4 dark:border-varn-dark-border">
          <HeaderIcon icon={record ? pageHelpIcon(record.icon) : HelpCircle} />
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold">{block ? block.title : t("pageHelp.noHelpTitle")}</h2>
            <p className="truncate font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
              {record ? record.route : pathname}
            </p>
          </div>
          <button
            data-vhx-autofocus
            type="button"
            aria-label={t("pageHelp.close")}
            title={t("pageHelp.close")}
            className="rounded p-1 hover:bg-varn-accent/10"
            onClick={closeHelp}
          >
            <X className="h-4 w-4" aria-hidden />
          </button>
        </header>
        <div className="flex-1 overflow-y-auto p-4 text-sm leading-relaxed">
          {record && block ? (
            <RecordBody
              block={block}
              related={record.related ?? []}
              language={language}
              go={go}
              headings={{
                tips: t("pageHelp.tipsHeading"),
                shortcuts: t("pageHelp.shortcutsHeading"),
                related: t("pageHelp.relatedHeading"),
              }}
            />
          ) : (
            <div className="space-y-3">
              <p>{t("pageHelp.noHelpBody")}</p>
              {fullHelpButton}
            </div>
          )}
        </div>
        <footer className="flex items-center justify-between gap-2 border-t border-varn-light-border p-3 text-xs text-varn-light-muted dark:border-varn-dark-border dark:text-varn-dark-muted">
          <span>{t("pageHelp.footerHint")}</span>
          {fullHelpButton}
        </footer>
      </aside>
    </>
  );
}
