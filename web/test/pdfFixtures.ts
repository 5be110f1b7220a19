// PDF files made with jsPDF for the extraction tests and the benchmark.
import { jsPDF } from "jspdf";

/** One page per entry: its lines, in 1-point type so that long lines stay on the page. */
export function pdfOfPages(pages: readonly (readonly string[])[]): Uint8Array {
  const doc = new jsPDF({ unit: "pt" });
  doc.setFontSize(1);
  pages.forEach((lines, i) => {
    if (i > 0) doc.addPage();
    if (lines.length > 0) doc.text([...lines], 10, 10, { lineHeightFactor: 1.1 });
  });
  return new Uint8Array(doc.output("arraybuffer"));
}

/** A document of `count` pages, each with a short numbered line. */
export function numberedPdf(count: number): Uint8Array {
  const doc = new jsPDF();
  for (let i = 1; i <= count; i++) {
    if (i > 1) doc.addPage();
    doc.text(`Page ${i} of ${count}: the quick brown fox jumps over the lazy dog.`, 10, 20);
  }
  return new Uint8Array(doc.output("arraybuffer"));
}
