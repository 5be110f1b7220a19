// Text from real PDF files made with jsPDF: page and character limits with their notes, pages
// without text, an encrypted file, the load time-out, and the joining of a page's items.
import { jsPDF } from "jspdf";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { numberedPdf, pdfOfPages } from "./pdfFixtures";

type Pdf = typeof import("@/lib/pdfExtract");
let pdf: Pdf;

beforeEach(async () => {
  pdf = await import("@/lib/pdfExtract");
  // pdf.js warns about its standard-font data, which text extraction does not need
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const NOTE_CHARS = "\n\n[Extraction truncated at " + (4_500_000).toLocaleString() + " characters.]";

describe("pdf text", () => {
  it("pages joined by a blank line; a page's lines by a space, white space collapsed", async () => {
    const bytes = pdfOfPages([["Hello   there,", "  second line "], [], ["Tredje side: blåbærsyltetøy"]]);
    expect(await pdf.extractTextFromPdf(bytes)).toBe("Hello there, second line\n\nTredje side: blåbærsyltetøy");
  });

  it("a file whose pages have no text gives the empty text", async () => {
    const doc = new jsPDF();
    doc.rect(10, 10, 50, 50);
    doc.addPage();
    doc.line(0, 0, 100, 100);
    expect(await pdf.extractTextFromPdf(new Uint8Array(doc.output("arraybuffer")))).toBe("");
  });

  it("301 pages: the first 300 and the page note; 300 pages: no note", async () => {
    const t = await pdf.extractTextFromPdf(numberedPdf(301));
    const parts = t.split("\n\n");
    expect(parts).toHaveLength(301);
    expect(parts[0]).toBe("Page 1 of 301: the quick brown fox jumps over the lazy dog.");
    expect(parts[299]).toMatch(/^Page 300 of 301/);
    expect(parts[300]).toBe("[Extraction truncated at 300 pages; source PDF has more.]");
    const whole = await pdf.extractTextFromPdf(numberedPdf(300));
    expect(whole.endsWith("Page 300 of 300: the quick brown fox jumps over the lazy dog.")).toBe(true);
  });

  it("text that reaches the limit exactly on page 8 stops there: page 9 adds nothing, the character note follows", async () => {
    // a page of 700 lines of 800 letters is 560,699 characters; seven such pages and their
    // separators leave 575,093 for page 8, which holds exactly that
    const line = (i: number, n = 800) => (i % 2 ? "x" : "z").repeat(n);
    const full = Array.from({ length: 700 }, (_, i) => line(i));
    const last = [...Array.from({ length: 717 }, (_, i) => line(i)), line(1, 776)];
    const pages = [...Array(7).fill(full), last, ["Page nine must not appear"]];
    const t = await pdf.extractTextFromPdf(pdfOfPages(pages));
    const body = t.slice(0, t.length - NOTE_CHARS.length);
    expect(t.endsWith(NOTE_CHARS)).toBe(true);
    const parts = body.split("\n\n");
    expect(parts.map((p) => p.length)).toEqual([...Array(7).fill(560_699), 575_093]);
    // the page texts and their separators fill the limit to the character
    expect(body.length).toBe(4_500_000);
    expect(t).not.toContain("nin");
  }, 180_000);

  it("an encrypted file's error passes on", async () => {
    const doc = new jsPDF({
      encryption: { userPassword: "hemmelig", ownerPassword: "eier", userPermissions: ["print"] },
    });
    doc.text("secret", 10, 10);
    await expect(pdf.extractTextFromPdf(new Uint8Array(doc.output("arraybuffer")))).rejects.toMatchObject({
      name: "PasswordException",
    });
  });

  it("not a PDF: the library's error passes on", async () => {
    await expect(pdf.extractTextFromPdf(new TextEncoder().encode("just text, no PDF"))).rejects.toMatchObject({
      name: "InvalidPDFException",
    });
  });

  it("a load that takes longer than 30 s fails with the time-out text", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const run = pdf.extractTextFromPdf(numberedPdf(2));
    const failed = expect(run).rejects.toThrow("PDF parsing timed out — pdfjs worker may be misconfigured");
    // the timer fires before the document has had a turn to load
    vi.advanceTimersByTime(30_000);
    await failed;
  });
});

describe("the character cut", () => {
  // pages of the given lengths; the limit and the separators decide what stays
  const page = (n: number, ch = "a") => ch.repeat(n);
  const cases: { name: string; pages: string[]; lengths: number[] }[] = [
    { name: "under the limit", pages: [page(10), page(20)], lengths: [10, 20] },
    { name: "exactly at the limit", pages: [page(2_000_000), page(2_499_998)], lengths: [2_000_000, 2_499_998] },
    {
      name: "past the limit: the page is cut to the room left",
      pages: [page(2_000_000), page(2_500_010)],
      lengths: [2_000_000, 2_499_998],
    },
    {
      name: "at the limit, then another page: nothing of it (the count stands past the limit by the separator)",
      pages: [page(2_000_000), page(2_499_998), page(50, "b")],
      lengths: [2_000_000, 2_499_998],
    },
    { name: "empty pages add nothing", pages: ["", page(5), "", page(6)], lengths: [5, 6] },
    { name: "one page past the limit", pages: [page(4_600_000)], lengths: [4_500_000] },
  ];
  for (const k of cases)
    it(k.name, async () => {
      const read: number[] = [];
      const t = await pdf.collectPages(k.pages.length, async (n) => {
        read.push(n);
        return k.pages[n - 1];
      });
      const cut = k.pages.reduce((n, p) => n + p.length, 0) + 2 * (k.pages.filter((p) => p).length - 1) > 4_500_000;
      const body = cut ? t.slice(0, t.length - NOTE_CHARS.length) : t;
      expect(t.endsWith(NOTE_CHARS)).toBe(cut);
      expect(body.split("\n\n").map((p) => p.length)).toEqual(k.lengths);
      expect(body).not.toContain("b");
    });

  it("the page note wins over the character note; pages past 300 are never read", async () => {
    const read: number[] = [];
    const t = await pdf.collectPages(400, async (n) => {
      read.push(n);
      return n === 300 ? "a".repeat(4_500_000) : "p" + n;
    });
    expect(read).toEqual(Array.from({ length: 300 }, (_, i) => i + 1));
    expect(t.endsWith("\n\n[Extraction truncated at 300 pages; source PDF has more.]")).toBe(true);
    expect(t).not.toContain("characters.]");
  });
});
