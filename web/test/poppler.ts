// Reads PDFs the way a user's viewer would: written to a folder, then poppler-utils' pdfinfo,
// pdffonts and pdftotext on the file.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface PdfFolder {
  dir: string;
  /** Writes the bytes as `name` and answers the path. */
  write(name: string, bytes: Uint8Array): string;
  remove(): void;
}

export function pdfFolder(): PdfFolder {
  const dir = mkdtempSync(join(tmpdir(), "vhx-pdf-"));
  return {
    dir,
    write(name, bytes) {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

const run = (tool: string, args: string[]) => execFileSync(tool, args, { encoding: "utf8" });

/** pdfinfo's fields: "Pages" → "2", "Page size" → "595.28 x 841.89 pts (A4)" … */
export function pdfInfo(path: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const line of run("pdfinfo", [path]).split("\n")) {
    const at = line.indexOf(":");
    if (at > 0) out[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return out;
}

/** pdffonts' rows: the font name, its type and whether it is embedded. */
export function pdfFonts(path: string): { name: string; type: string; embedded: boolean }[] {
  const lines = run("pdffonts", [path]).split("\n").slice(2).filter(Boolean);
  return lines.map((l) => {
    const cols = l.trim().split(/\s{2,}|\s(?=yes|no)/);
    const name = l.split(/\s+/)[0];
    const flags = l.trim().split(/\s+/);
    // the columns after the encoding: emb sub uni object ID
    const emb = flags[flags.length - 5];
    return { name, type: cols[1] ?? "", embedded: emb === "yes" };
  });
}

/** The text of the document (or of one page) in reading layout. */
export function pdfText(path: string, page?: number): string {
  const range = page === undefined ? [] : ["-f", String(page), "-l", String(page)];
  return run("pdftotext", ["-layout", ...range, path, "-"]);
}
