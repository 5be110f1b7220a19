// The frame the three log views share: the rows loaded once at mount, title, introduction and
// export button, then the error box, the spinner, the empty text or the table under its headings.
// A long table is drawn as a window of its rows; the export writes every row.
import { Download, LoaderCircle } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useRowWindow } from "../ui/rowWindow";
import { exportCsv, type CsvExport } from "./exportCsv";
import { useLogRows } from "./useLogRows";

export interface LogFrameProps<Row> {
  /** the screen's name, as the route table knows it */
  screen: string;
  texts: { title: TranslationKey; intro: TranslationKey; exportCsv: TranslationKey; empty: TranslationKey };
  load(): Promise<Row[]>;
  csv: Omit<CsvExport, "rows"> & { line(row: Row): readonly string[] };
  /** the table's headings, right-aligned when marked */
  columns: readonly (readonly [TranslationKey, "right"?])[];
  /** the cells of one row */
  children(row: Row, index: number): ReactNode;
  /** a row's key among the rows (its index when not given) */
  rowKey?(row: Row, index: number): string | number;
}

// a row's height before it has been drawn and measured
const ROW_PX = 37;

export function LogFrame<Row>(p: LogFrameProps<Row>) {
  const { t } = useTranslate();
  const { rows, loading, error, setError } = useLogRows(p.load);
  const [page, setPage] = useState<HTMLDivElement | null>(null);
  const { attach, onFocus, onBlur, measure, indexes, before, after } = useRowWindow<HTMLTableSectionElement>(
    rows.length,
    ROW_PX,
    (i) => p.rowKey?.(rows[i], i) ?? i,
    page,
  );
  const onExport = async () => {
    const failed = await exportCsv({ ...p.csv, rows: rows.map(p.csv.line) });
    if (failed) setError(failed);
  };
  return (
    <div ref={setPage} className="h-full overflow-y-auto p-6" data-vhx-screen={p.screen}>
      <div className="mb-4 flex items-start justify-between gap-4">
        <div>
          <h1 className="text-xl font-bold uppercase">{t(p.texts.title)}</h1>
          <p className="max-w-xl text-sm text-varn-light-muted dark:text-varn-dark-muted">{t(p.texts.intro)}</p>
        </div>
        <button
          type="button"
          onClick={() => void onExport()}
          disabled={rows.length === 0}
          className="flex shrink-0 items-center gap-2 rounded bg-varn-accent px-3 py-1.5 text-sm text-white disabled:opacity-50"
        >
          <Download size={16} aria-hidden />
          {t(p.texts.exportCsv)}
        </button>
      </div>
      {error && (
        <div
          role="alert"
          className="mb-4 rounded border border-varn-danger/40 bg-varn-danger/10 p-3 text-sm text-varn-danger"
        >
          {error}
        </div>
      )}
      {loading ? (
        <div className="flex justify-center py-12">
          <LoaderCircle className="animate-spin text-varn-accent" aria-hidden />
        </div>
      ) : rows.length === 0 ? (
        <p className="py-12 text-center text-varn-light-muted dark:text-varn-dark-muted">{t(p.texts.empty)}</p>
      ) : (
        <div className="overflow-hidden rounded border border-varn-light-border dark:border-varn-dark-border">
          <table className="w-full text-sm" aria-rowcount={rows.length + 1}>
            <thead className="bg-varn-light-surface text-xs uppercase text-varn-light-muted dark:bg-varn-dark-surface dark:text-varn-dark-muted">
              <tr aria-rowindex={1}>
                {p.columns.map(([key, align]) => (
                  <th key={key} className={"px-3 py-2 " + (align === "right" ? "text-right" : "text-left")}>
                    {t(key)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody
              ref={attach}
              onFocus={onFocus}
              onBlur={onBlur}
              className="divide-y divide-varn-light-border dark:divide-varn-dark-border"
            >
              {before > 0 && <tr aria-hidden style={{ height: before }} />}
              {indexes.map((i) => (
                <tr key={p.rowKey?.(rows[i], i) ?? i} ref={measure} data-index={i} aria-rowindex={i + 2}>
                  {p.children(rows[i], i)}
                </tr>
              ))}
              {after > 0 && <tr aria-hidden style={{ height: after }} />}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

/** The first cell of a log row: its stored time in the interface language's locale. */
export function TimeCell({ ts, seconds = false }: { ts: string; seconds?: boolean }) {
  const { language } = useTranslate();
  return (
    <td className="px-3 py-2 font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
      {logTime(ts, language, seconds)}
    </td>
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
