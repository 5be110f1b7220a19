// The export procedure of the log views: the save dialog, the file, then one audit event.
import { logAuditEvent } from "@/lib/auditService";
import { commands, dialog, errorText } from "@/lib/bridge";
import { csvFileName, csvText } from "./csv";

export interface CsvExport {
  prefix: string;
  action: string;
  header: readonly string[];
  rows: readonly (readonly string[])[];
}

/**
 * Asks for a path and writes the file. Answers null when written or cancelled, else the
 * failure's text. The audit event is not awaited; its failures stay in the console.
 */
export async function exportCsv(job: CsvExport, now = new Date()): Promise<string | null> {
  try {
    const path = await dialog.save({
      defaultPath: csvFileName(job.prefix, now),
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    if (path === null || path === undefined) return null;
    await commands.writeTextFile(path, csvText(job.header, job.rows));
    void logAuditEvent("export", job.action, "rows=" + job.rows.length);
    return null;
  } catch (e) {
    return errorText(e);
  }
}
