// Plain text from the bytes of a PDF file, read with pdf.js in its worker. At most 300 pages and
// 4,500,000 characters of page text are read; loading the document is given 30 s.
import { GlobalWorkerOptions, getDocument, type PDFDocumentProxy, type PDFPageProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { withTimeLimit } from "./http";

// The worker script is one of the embedded assets; set once for every document. The page starts
// the worker itself: the library would wrap a script of our custom scheme (whose origin is
// opaque) in a blob: script, which the content security policy refuses. Where the runtime has no
// workers (Node), the library reads the script in the same thread.
GlobalWorkerOptions.workerSrc = workerUrl;
if (typeof Worker === "function") {
  try {
    GlobalWorkerOptions.workerPort = new Worker(workerUrl, { type: "module" });
  } catch (e) {
    console.warn(
      "[pdfExtract] starting the PDF worker failed, reading in the page:",
      e instanceof Error ? e.message : String(e),
    );
  }
}

export const MAX_PAGES = 300;
export const MAX_CHARS = 4_500_000;
const LOAD_LIMIT_MS = 30_000;
export const LOAD_TIMEOUT_TEXT = "PDF parsing timed out — pdfjs worker may be misconfigured";

/** One page's text: its items' texts joined by a space, white space collapsed, trimmed. */
export function pageText(items: readonly unknown[]): string {
  return items
    .map((it) =>
      typeof it === "object" && it !== null && typeof (it as { str?: unknown }).str === "string"
        ? (it as { str: string }).str
        : "",
    )
    .join(" ")
    .replace(/\s+/g, " ")
    .trim();
}

/**
 * Joins the texts of pages 1..pageCount (read in order, one at a time) within the limits, with
 * the note of the limit that cut the text.
 */
export async function collectPages(pageCount: number, readPage: (n: number) => Promise<string>): Promise<string> {
  const texts: string[] = [];
  const cutByPages = pageCount > MAX_PAGES;
  let cutByChars = false;
  let count = 0;
  const last = Math.min(pageCount, MAX_PAGES);
  for (let n = 1; n <= last; n++) {
    const text = await readPage(n);
    if (text === "") continue;
    if (count + text.length > MAX_CHARS) {
      // the count carries the separators too and may already stand past the limit
      const room = Math.max(0, MAX_CHARS - count);
      if (room > 0) texts.push(text.slice(0, room));
      cutByChars = true;
      break;
    }
    texts.push(text);
    count += text.length + 2;
  }
  let out = texts.join("\n\n");
  if (cutByPages) out += "\n\n[Extraction truncated at " + MAX_PAGES + " pages; source PDF has more.]";
  else if (cutByChars) out += "\n\n[Extraction truncated at " + MAX_CHARS.toLocaleString() + " characters.]";
  return out;
}

// A page's text items, read from its text stream with a reader: the library's getTextContent
// iterates the stream with `for await`, which the desktop's web engine (WebKitGTK 2.50) does not
// offer on a ReadableStream.
async function pageItems(page: PDFPageProxy): Promise<unknown[]> {
  const reader = page.streamTextContent().getReader();
  const items: unknown[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return items;
    for (const it of (value as { items: unknown[] }).items) items.push(it);
  }
}

export async function extractTextFromPdf(bytes: Uint8Array | ArrayLike<number>): Promise<string> {
  // the library takes the array over: hand it a copy
  const data = bytes instanceof Uint8Array ? bytes.slice() : Uint8Array.from(bytes);
  const task = getDocument({ data });
  let doc: PDFDocumentProxy | null = null;
  try {
    doc = await withTimeLimit(task.promise, LOAD_LIMIT_MS, LOAD_TIMEOUT_TEXT);
    const d = doc;
    return await collectPages(d.numPages, async (n) => {
      const page = await d.getPage(n);
      try {
        return pageText(await pageItems(page));
      } finally {
        page.cleanup();
      }
    });
  } finally {
    await (doc ? doc.destroy() : task.destroy()).catch(() => undefined);
  }
}
