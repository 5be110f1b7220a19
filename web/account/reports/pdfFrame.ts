// The frame every report PDF shares: A4 in points, the header band, the user and period lines,
// section headings, the two kinds of table and the footer with the page count. Every string that
// reaches the page goes through pdfSafe, because the standard Helvetica only knows cp1252.
import type { jsPDF } from "jspdf";
import type { CellInput, Styles } from "jspdf-autotable";

interface PdfLibrary {
  jsPDF: typeof import("jspdf").jsPDF;
  autoTable: typeof import("jspdf-autotable").autoTable;
}
let library: PdfLibrary | null = null;

/** Loads jsPDF and its table plug-in (a module of their own), the first time a report is built. */
export async function loadPdfLibrary(): Promise<void> {
  if (library) return;
  const [pdf, table] = await Promise.all([import("jspdf"), import("jspdf-autotable")]);
  library = { jsPDF: pdf.jsPDF, autoTable: table.autoTable };
}

function pdfLibrary(): PdfLibrary {
  if (!library) throw new Error("the PDF library is not loaded yet (loadPdfLibrary)");
  return library;
}

export type Rgb = readonly [number, number, number];

export const PDF_ACCENT: Rgb = [0, 180, 216];
export const PDF_TEXT: Rgb = [13, 17, 23];
export const PDF_MUTED: Rgb = [125, 133, 144];
export const PDF_WHITE: Rgb = [255, 255, 255];

/** Left and right margin of every page. */
export const PDF_MARGIN = 48;
/** Where the content starts below the frame's top part. */
export const FRAME_CURSOR = 134;

/** The texts a report hands to the frame, already translated. */
export interface ReportFrameLabels {
  title: string;
  periodFieldLabel: string;
  periodLabel: string;
  poweredBy: string;
  pageLabel: string;
  of: string;
}

export interface ReportFrame {
  doc: jsPDF;
  cursorY: number;
  margin: number;
  pageWidth: number;
}

// --- text the standard fonts can draw ---------------------------------------------------------

// the characters cp1252 puts at 0x80..0x9F; everything else it holds is U+0000..U+007F and U+00A0..U+00FF
const CP1252_HIGH = new Set("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");

const inCp1252 = (ch: string): boolean => {
  const c = ch.codePointAt(0) ?? 0;
  return c < 0x80 || (c >= 0xa0 && c <= 0xff) || CP1252_HIGH.has(ch);
};

const REPLACEMENTS: Record<string, string> = {
  "\u2082": "2", // subscript two: CO₂ prints as CO2
  "\u2212": "-", // minus sign
  "\u202f": "\u00a0", // narrow no-break space of Norwegian digit grouping
};

/**
 * A text the standard PDF fonts draw as written: characters outside cp1252 become their
 * compatibility form when that form lies inside it, else "?". Without this one character
 * outside the font's set garbles the whole string.
 */
export function pdfSafe(text: string): string {
  let out = "";
  for (const ch of text) {
    if (inCp1252(ch)) {
      out += ch;
      continue;
    }
    const fixed = REPLACEMENTS[ch];
    if (fixed !== undefined) {
      out += fixed;
      continue;
    }
    // a lone surrogate has no compatibility form and stays as it is: "?"
    const compat = ch.normalize("NFKC");
    out += compat !== ch && [...compat].every(inCp1252) ? compat : "?";
  }
  return out;
}

// --- the date in the band ---------------------------------------------------------------------

const NB_MONTHS = [
  "januar",
  "februar",
  "mars",
  "april",
  "mai",
  "juni",
  "juli",
  "august",
  "september",
  "oktober",
  "november",
  "desember",
] as const;

/** The local date in Norwegian long form, whatever the interface language: "14. desember 2025". */
export function norwegianLongDate(d: Date): string {
  return `${d.getDate()}. ${NB_MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

// --- frame ------------------------------------------------------------------------------------

export function setColour(doc: jsPDF, kind: "text" | "fill", rgb: Rgb): void {
  if (kind === "text") doc.setTextColor(rgb[0], rgb[1], rgb[2]);
  else doc.setFillColor(rgb[0], rgb[1], rgb[2]);
}

/** Draws a text through pdfSafe (options as jsPDF's text takes them). */
export function drawText(
  doc: jsPDF,
  text: string | string[],
  x: number,
  y: number,
  options?: Parameters<jsPDF["text"]>[3],
): void {
  const safe = Array.isArray(text) ? text.map(pdfSafe) : pdfSafe(text);
  doc.text(safe, x, y, options);
}

/** A text wrapped to a width, each line safe for the standard fonts. */
export function wrapText(doc: jsPDF, text: string, width: number): string[] {
  return doc.splitTextToSize(pdfSafe(text), width) as string[];
}

/**
 * A new A4 document with the frame's top part: the accent band with "Tolmar", the title and
 * today's Norwegian date, the user line and the period line. The content starts at 134.
 */
export function beginReportPdf(opts: { userName: string; userEmail: string; labels: ReportFrameLabels }): ReportFrame {
  const { labels } = opts;
  // compressed streams: the bytes cross the bridge as a list of numbers, so size is time
  const doc = new (pdfLibrary().jsPDF)({ orientation: "portrait", unit: "pt", format: "a4", compress: true });
  const pageWidth = doc.internal.pageSize.getWidth();

  setColour(doc, "fill", PDF_ACCENT);
  doc.rect(0, 0, pageWidth, 64, "F");

  setColour(doc, "text", PDF_WHITE);
  doc.setFont("helvetica", "bold");
  doc.setFontSize(20);
  drawText(doc, "Tolmar", PDF_MARGIN, 36);
  doc.setFont("helvetica", "normal");
  doc.setFontSize(11);
  drawText(doc, labels.title, PDF_MARGIN, 52);
  doc.setFontSize(9);
  drawText(doc, norwegianLongDate(new Date()), pageWidth - PDF_MARGIN, 52, { align: "right" });

  setColour(doc, "text", PDF_TEXT);
  doc.setFont("helvetica", "bold");
  doc.setFontSize(10);
  const user = opts.userName || opts.userEmail;
  if (user) drawText(doc, user, PDF_MARGIN, 96);

  doc.setFont("helvetica", "normal");
  setColour(doc, "text", PDF_MUTED);
  doc.setFontSize(9);
  drawText(doc, labels.periodFieldLabel + ": " + labels.periodLabel, PDF_MARGIN, 110);

  return { doc, cursorY: FRAME_CURSOR, margin: PDF_MARGIN, pageWidth };
}

/** A section heading in upper case, accent, bold 11 pt; answers where what follows starts. */
export function drawSectionHeading(doc: jsPDF, text: string, y: number, x = PDF_MARGIN): number {
  setColour(doc, "text", PDF_ACCENT);
  doc.setFont("helvetica", "bold");
  doc.setFontSize(11);
  drawText(doc, text.toUpperCase(), x, y);
  return y + 12;
}

/** Draws the footer on every page ("Page n of N") and answers the document's bytes. */
export function finishReportPdf(doc: jsPDF, labels: ReportFrameLabels): Uint8Array {
  const pages = doc.getNumberOfPages();
  const width = doc.internal.pageSize.getWidth();
  const height = doc.internal.pageSize.getHeight();
  for (let n = 1; n <= pages; n++) {
    doc.setPage(n);
    setColour(doc, "text", PDF_MUTED);
    doc.setFont("helvetica", "normal");
    doc.setFontSize(8);
    drawText(doc, labels.poweredBy, PDF_MARGIN, height - 24);
    drawText(doc, `${labels.pageLabel} ${n} ${labels.of} ${pages}`, width - PDF_MARGIN, height - 24, {
      align: "right",
    });
  }
  return new Uint8Array(doc.output("arraybuffer"));
}

// --- tables -----------------------------------------------------------------------------------

/** Where the last table ended, or `fallback` when none was drawn. */
export function tableEnd(doc: jsPDF, fallback: number): number {
  const last = (doc as jsPDF & { lastAutoTable?: { finalY?: number } | false }).lastAutoTable;
  return last && typeof last.finalY === "number" ? last.finalY : fallback;
}

const safeRow = (row: readonly string[]): CellInput[] => row.map(pdfSafe);

/**
 * A key-value table: no fills, no rules, the first column bold at `keyWidth`, the values
 * right-aligned. Answers where it ended.
 */
export function drawKeyValueTable(
  doc: jsPDF,
  opts: { startY: number; keyWidth: number; rows: readonly (readonly [string, string])[] },
): number {
  pdfLibrary().autoTable(doc, {
    startY: opts.startY,
    margin: { left: PDF_MARGIN, right: PDF_MARGIN },
    theme: "plain",
    styles: { fontSize: 10, cellPadding: 6, textColor: [...PDF_TEXT] },
    columnStyles: {
      0: { fontStyle: "bold", cellWidth: opts.keyWidth },
      1: { halign: "right" },
    },
    body: opts.rows.map(safeRow),
  });
  return tableEnd(doc, opts.startY);
}

export type ColumnStyle = Partial<Styles>;

/**
 * A list: alternate rows shaded, the head row in accent with white bold text, repeated on
 * every page the table runs over. Answers where it ended.
 */
export function drawListTable(
  doc: jsPDF,
  opts: {
    startY: number;
    fontSize: number;
    cellPadding: number;
    head: readonly string[];
    rows: readonly (readonly string[])[];
    columnStyles: Record<number, ColumnStyle>;
  },
): number {
  pdfLibrary().autoTable(doc, {
    startY: opts.startY,
    margin: { left: PDF_MARGIN, right: PDF_MARGIN },
    theme: "striped",
    showHead: "everyPage",
    styles: { fontSize: opts.fontSize, cellPadding: opts.cellPadding, textColor: [...PDF_TEXT] },
    headStyles: { fillColor: [...PDF_ACCENT], textColor: [...PDF_WHITE], fontStyle: "bold" },
    columnStyles: opts.columnStyles,
    // the head cells line up with their column
    didParseCell: (cell) => {
      const halign = opts.columnStyles[cell.column.index]?.halign;
      if (cell.section === "head" && halign) cell.cell.styles.halign = halign;
    },
    head: [safeRow(opts.head)],
    body: opts.rows.map(safeRow),
  });
  return tableEnd(doc, opts.startY);
}
