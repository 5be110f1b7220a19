// The CSV writer of the log and compliance exports: comma-separated, lines joined by a single
// line feed, none after the last line, no byte-order mark.

// A spreadsheet reads a cell that begins with one of these as a formula: the four formula signs, and
// a tab or carriage return, which some spreadsheets drop before reading the rest as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;

/**
 * A free-text field in double quotes, every quote inside doubled. A text that a spreadsheet
 * would run as a formula gets a leading apostrophe inside the quotes, so it opens as text.
 */
export function quotedField(text: string): string {
  const guarded = FORMULA_START.test(text) ? "'" + text : text;
  return '"' + guarded.replace(/"/g, '""') + '"';
}

/** One line per row after the header, joined by "\n" with no line feed at the end. */
export function csvText(header: readonly string[], rows: readonly (readonly string[])[]): string {
  return [header.join(","), ...rows.map((r) => r.join(","))].join("\n");
}

/** The export's file name: the prefix, "-", today's UTC date, ".csv". */
export function csvFileName(prefix: string, now = new Date()): string {
  return prefix + "-" + now.toISOString().slice(0, 10) + ".csv";
}
