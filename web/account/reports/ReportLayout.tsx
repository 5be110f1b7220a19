// The layout the report screens share: the page with its title and description, the control row
// with the period drop-down and the export button, the two banners, section headings, figure
// cards and the centred loader.
import { Download, LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslate } from "@/shell/useTranslate";
import { SelectBox } from "../ui/SelectBox";
import type { ReportExportState } from "./exportReport";

const mutedText = "text-varn-light-muted dark:text-varn-dark-muted";

export function ReportPage(p: { screen: string; children: ReactNode }) {
  return (
    <div className="h-full overflow-y-auto custom-scrollbar" data-vhx-screen={p.screen}>
      <div className="mx-auto flex max-w-[56rem] flex-col gap-5 p-6">{p.children}</div>
    </div>
  );
}

export function ReportTitle(p: { title: string; description: string }) {
  return (
    <div>
      <h1 className="text-2xl font-bold uppercase tracking-wider">{p.title}</h1>
      <p className={"mt-1 max-w-xl text-sm " + mutedText}>{p.description}</p>
    </div>
  );
}

export interface PeriodOption<P extends string> {
  value: P;
  label: string;
}

/** The control row: the period's label with a colon and its drop-down, then the controls at the right end. */
export function ReportControls<P extends string>(p: {
  label: string;
  value: P;
  options: readonly PeriodOption<P>[];
  onChange(value: P): void;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-center gap-3">
      <label className="flex items-center gap-2 text-sm">
        <span>{p.label}:</span>
        <SelectBox value={p.value} options={p.options} onChange={p.onChange} className="py-1.5 pl-3" />
      </label>
      <div className="ml-auto flex gap-2">{p.children}</div>
    </div>
  );
}

/** The accent export button with a download icon, a spinning loader while generating. */
export function ExportButton(p: {
  generating: boolean;
  disabled: boolean;
  onClick(): void;
  text?: string;
  generatingText?: string;
}) {
  const { t } = useTranslate();
  return (
    <button
      type="button"
      onClick={p.onClick}
      disabled={p.disabled || p.generating}
      className="inline-flex shrink-0 items-center gap-2 rounded-lg bg-varn-accent px-3 py-2 text-sm font-medium text-white hover:bg-varn-accent2 disabled:opacity-50"
    >
      {p.generating ? (
        <LoaderCircle size={16} className="animate-spin" aria-hidden />
      ) : (
        <Download size={16} aria-hidden />
      )}
      {p.generating ? (p.generatingText ?? t("reports.klima.generating")) : (p.text ?? t("reports.klima.generatePdf"))}
    </button>
  );
}

/** The error banner and the success banner with the saved path. */
export function ReportBanners(p: { error: string; savedPath: string; savedToText?: string }) {
  const { t } = useTranslate();
  return (
    <>
      {p.error && (
        <div
          role="alert"
          className="rounded-lg border border-varn-danger/40 bg-varn-danger/10 p-3 text-sm text-varn-danger"
        >
          {p.error}
        </div>
      )}
      {p.savedPath && (
        <div
          role="status"
          className="rounded-lg border border-varn-success/40 bg-varn-success/10 p-3 text-sm text-varn-success"
        >
          {p.savedToText ?? t("reports.klima.savedTo")}: <span className="font-mono break-all">{p.savedPath}</span>
        </div>
      )}
    </>
  );
}

export function ReportSectionHeading(p: { children: ReactNode }) {
  return <h2 className="text-xs font-semibold uppercase tracking-wide text-varn-accent">{p.children}</h2>;
}

/** A figure: the value large, bold and monospaced, the label small and muted below. */
export function ReportFigureCard(p: { value: string; label: string; accent?: boolean }) {
  return (
    <div className="rounded-xl border border-varn-light-border bg-white p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface">
      <div className={"font-mono text-2xl font-bold " + (p.accent ? "text-varn-success" : "text-varn-accent")}>
        {p.value}
      </div>
      <div className={"mt-1 text-xs " + mutedText}>{p.label}</div>
    </div>
  );
}

export function ReportLoader() {
  const { t } = useTranslate();
  return (
    <div className="flex justify-center py-12" role="progressbar" aria-busy="true" aria-label={t("common.loading")}>
      <LoaderCircle size={20} className="animate-spin text-varn-accent" aria-hidden />
    </div>
  );
}

/** The bordered frame of an on-screen table. */
export function ReportTable(p: { head?: ReactNode; children: ReactNode }) {
  return (
    <div className="overflow-x-auto rounded-xl border border-varn-light-border dark:border-varn-dark-border">
      <table className="w-full text-sm">
        {p.head && (
          <thead className={"bg-varn-light-surface text-xs uppercase dark:bg-varn-dark-surface " + mutedText}>
            {p.head}
          </thead>
        )}
        <tbody className="divide-y divide-varn-light-border dark:divide-varn-dark-border">{p.children}</tbody>
      </table>
    </div>
  );
}

/** A period report's screen: the title, the period drop-down with the PDF button, the banners,
 *  then the figures once the snapshot has loaded (the loader until then). */
export function PeriodReportPage<P extends string>(p: {
  screen: string;
  title: string;
  description: string;
  periodFieldLabel: string;
  period: P;
  periods: readonly PeriodOption<P>[];
  onPeriod(value: P): void;
  exporter: ReportExportState;
  canExport: boolean;
  onExport(): void;
  loading: boolean;
  children: ReactNode;
}) {
  return (
    <ReportPage screen={p.screen}>
      <ReportTitle title={p.title} description={p.description} />
      <ReportControls<P> label={p.periodFieldLabel} value={p.period} options={p.periods} onChange={p.onPeriod}>
        <ExportButton generating={p.exporter.generating} disabled={!p.canExport} onClick={p.onExport} />
      </ReportControls>
      <ReportBanners error={p.exporter.error} savedPath={p.exporter.savedPath} />
      {p.loading ? <ReportLoader /> : p.children}
    </ReportPage>
  );
}

export const reportMuted = mutedText;
