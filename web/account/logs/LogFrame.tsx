// The frame the three log views share: title, introduction and export button, then the error
// box, the spinner, the empty text or the table.
import { Download, LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";

export interface LogFrameProps {
  /** the screen's name, as the route table knows it */
  screen: string;
  title: string;
  intro: string;
  exportText: string;
  emptyText: string;
  loading: boolean;
  error: string;
  rowCount: number;
  onExport(): void;
  head: ReactNode;
  children: ReactNode;
}

export function LogFrame(p: LogFrameProps) {
  return (
    <div className="h-full overflow-y-auto p-6" data-vhx-screen={p.screen}>
      <div className="mb-4 flex items-start justify-between gap-4">
        <div>
          <h1 className="text-xl font-bold uppercase">{p.title}</h1>
          <p className="max-w-xl text-sm text-varn-light-muted dark:text-varn-dark-muted">{p.intro}</p>
        </div>
        <button
          type="button"
          onClick={p.onExport}
          disabled={p.rowCount === 0}
          className="flex shrink-0 items-center gap-2 rounded bg-varn-accent px-3 py-1.5 text-sm text-white disabled:opacity-50"
        >
          <Download size={16} aria-hidden />
          {p.exportText}
        </button>
      </div>
      {p.error && (
        <div
          role="alert"
          className="mb-4 rounded border border-varn-danger/40 bg-varn-danger/10 p-3 text-sm text-varn-danger"
        >
          {p.error}
        </div>
      )}
      {p.loading ? (
        <div className="flex justify-center py-12">
          <LoaderCircle className="animate-spin text-varn-accent" aria-hidden />
        </div>
      ) : p.rowCount === 0 ? (
        <p className="py-12 text-center text-varn-light-muted dark:text-varn-dark-muted">{p.emptyText}</p>
      ) : (
        <div className="overflow-hidden rounded border border-varn-light-border dark:border-varn-dark-border">
          <table className="w-full text-sm">
            <thead className="bg-varn-light-surface text-xs uppercase text-varn-light-muted dark:bg-varn-dark-surface dark:text-varn-dark-muted">
              {p.head}
            </thead>
            <tbody className="divide-y divide-varn-light-border dark:divide-varn-dark-border">{p.children}</tbody>
          </table>
        </div>
      )}
    </div>
  );
}

/** A stored time in the interface language's locale: numeric year, two-digit month, day, hour, minute (and second). */
export function logTime(ts: string, language: string, seconds = false): string {
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return ts;
  return d.toLocaleString(language === "nb" ? "nb-NO" : "en-US", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    ...(seconds ? { second: "2-digit" } : {}),
  });
}
