// The export procedure of the report screens: build the file in memory, ask for a path with the
// save dialog, write it through the native side, then record one audit event without waiting.
import { useCallback, useRef, useState } from "react";
import { logAuditEvent } from "@/lib/auditService";
import { commands, dialog, errorText } from "@/lib/bridge";

export type ReportFileKind = "pdf" | "xbrl" | "csv";

/** The save dialog's one filter per kind of file. */
export const REPORT_FILTERS: Record<ReportFileKind, { name: string; extensions: string[] }> = {
  pdf: { name: "PDF", extensions: ["pdf"] },
  xbrl: { name: "XBRL", extensions: ["xbrl", "xml"] },
  csv: { name: "CSV", extensions: ["csv"] },
};

/** The proposed file name: the report's word, "-", today's UTC date and the extension. */
export function reportFileName(word: string, kind: ReportFileKind, now = new Date()): string {
  return `${word}-${now.toISOString().slice(0, 10)}.${kind}`;
}

export interface ReportExportJob {
  /** the file name's word, e.g. "klimarapport" */
  fileWord: string;
  kind: ReportFileKind;
  /** the file's content: PDF bytes, or the XBRL or CSV text */
  build(): Uint8Array | string | Promise<Uint8Array | string>;
  /** the audit action, e.g. "export.pdf.klima" */
  action: string;
  /** the audit details, or null */
  details: string | null;
}

export type ReportExportOutcome =
  { status: "saved"; path: string } | { status: "cancelled" } | { status: "failed"; message: string };

/**
 * Runs one export. A cancelled dialog writes nothing and records nothing; a failure in
 * building, the dialog or the write answers its text unchanged.
 */
export async function runReportExport(job: ReportExportJob, now = new Date()): Promise<ReportExportOutcome> {
  try {
    const contents = await job.build();
    const path = await dialog.save({
      defaultPath: reportFileName(job.fileWord, job.kind, now),
      filters: [REPORT_FILTERS[job.kind]],
    });
    if (path === null || path === undefined || path === "") return { status: "cancelled" };
    if (typeof contents === "string") await commands.writeTextFile(path, contents);
    else await commands.writeBinaryFile(path, contents);
    void logAuditEvent("export", job.action, job.details);
    return { status: "saved", path };
  } catch (e) {
    return { status: "failed", message: errorText(e) };
  }
}

export interface ReportExportState {
  generating: boolean;
  savedPath: string;
  error: string;
  /** shows a loading failure in the error banner */
  setError(text: string): void;
  /** starts an export; nothing happens while another one runs */
  run(job: ReportExportJob): Promise<void>;
}

/** The banners and the generating flag of one report screen around `runReportExport`. */
export function useReportExport(): ReportExportState {
  const [generating, setGenerating] = useState(false);
  const [savedPath, setSavedPath] = useState("");
  const [error, setError] = useState("");
  const busy = useRef(false);

  const run = useCallback(async (job: ReportExportJob) => {
    if (busy.current) return;
    busy.current = true;
    setGenerating(true);
    setSavedPath("");
    setError("");
    try {
      const outcome = await runReportExport(job);
      if (outcome.status === "saved") setSavedPath(outcome.path);
      else if (outcome.status === "failed") setError(outcome.message);
    } finally {
      busy.current = false;
      setGenerating(false);
    }
  }, []);

  return { generating, savedPath, error, setError, run };
}
