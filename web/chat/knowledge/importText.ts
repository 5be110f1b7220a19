// How documents come into the knowledge base: picked files (text, or PDF through pdf.js) and
// public web pages, each checked and turned into the text the AI sees.
import { commands, dialog, errorText } from "@/lib/bridge";
import type { KnowledgeDoc } from "@/chat/records";
import type { TranslationKey } from "@/shell/i18n/dictionary";

/** The most characters a file's text may hold. */
export const MAX_FILE_CHARS = 5_242_880;
/** The most characters kept of a web page's text. */
export const MAX_PAGE_CHARS = 50_000;

export const UPLOAD_EXTENSIONS = ["txt", "md", "json", "csv", "log", "pdf"];

/** The part of a path after its last "\" or "/", or the whole path when that part is empty. */
export function baseName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name === "" ? path : name;
}

/** A document fetched from the web opens in the browser rather than in the preview. */
export const isUrlDocument = (filename: string) => /^https?:\/\//i.test(filename);

/** About four characters a token, each document at least one. */
export const tokenEstimate = (content: string) => Math.max(1, Math.ceil(content.length / 4));

/** "~12 tokens · 48 chars": a document's estimate and length, in the locale's grouping. */
export function sizeLine(content: string, tokensSuffix: string): string {
  return (
    "~" +
    tokenEstimate(content).toLocaleString() +
    " " +
    tokensSuffix +
    " · " +
    content.length.toLocaleString() +
    " chars"
  );
}

/** Hands a fetched page's address to the default browser. */
export function openInBrowser(url: string): void {
  commands.openExternalUrl(url).catch((e) => console.warn("Failed to open URL in browser:", errorText(e)));
}

/**
 * Whether text read from a file is really binary: control characters (other than tab, line
 * feed, vertical tab, form feed and carriage return) above 1 % of it, or replacement characters
 * above 0.5 %.
 */
export function looksBinary(text: string): boolean {
  if (text.length === 0) return false;
  let control = 0;
  let replaced = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c <= 0x08 || (c >= 0x0e && c <= 0x1f)) control++;
    else if (c === 0xfffd) replaced++;
  }
  return control / text.length > 0.01 || replaced / text.length > 0.005;
}

/** A missing content type counts as text, as do text/*, XHTML, JSON and XML. */
export function isTextualContentType(type: string | undefined): boolean {
  if (!type) return true;
  const t = type.toLowerCase();
  return (
    t.startsWith("text/") ||
    t.includes("application/xhtml") ||
    t.includes("application/json") ||
    t.includes("application/xml")
  );
}

/**
 * A page body as one line of text: scripts and styles dropped with their content, other tags
 * made blanks, four entities decoded (the ampersand before the angle brackets), white space
 * collapsed.
 */
export function stripToText(body: string): string {
  return body
    .replace(/<script[\s\S]*?<\/script>/gi, "")
    .replace(/<style[\s\S]*?<\/style>/gi, "")
    .replace(/<[^>]+>/g, " ")
    .replace(/&nbsp;/g, " ")
    .replace(/&amp;/g, "&")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/\s+/g, " ")
    .trim();
}

const newDoc = (filename: string, content: string): KnowledgeDoc => ({
  id: crypto.randomUUID(),
  filename,
  content,
  pinned: false,
  createdAt: new Date().toISOString(),
});

// pdf.js and its worker load with the first PDF
const pdfText = async (bytes: number[]) => (await import("@/lib/pdfExtract")).extractTextFromPdf(bytes);

export interface UploadFailure {
  name: string;
  key: TranslationKey;
}

export interface UploadOutcome {
  ok: number;
  failures: UploadFailure[];
}

/** Reads the picked files one after the other and adds each readable one. */
export async function uploadPaths(
  paths: readonly string[],
  add: (doc: KnowledgeDoc) => unknown,
): Promise<UploadOutcome> {
  const out: UploadOutcome = { ok: 0, failures: [] };
  for (const path of paths) {
    const name = baseName(path);
    try {
      let text: string;
      if (name.toLowerCase().endsWith(".pdf")) {
        text = await pdfText(await commands.readFileBytes(path));
        if (text.trim() === "") {
          out.failures.push({ name, key: "knowledge.pdfNoText" });
          continue;
        }
      } else {
        text = await commands.readFileContent(path);
        if (looksBinary(text)) {
          console.warn("[knowledge] Binary file rejected: " + name);
          out.failures.push({ name, key: "knowledge.fileReadError" });
          continue;
        }
      }
      if (text.length > MAX_FILE_CHARS) {
        console.warn("[knowledge] File too large: " + name + " (" + text.length + " chars)");
        out.failures.push({ name, key: "knowledge.fileTooLarge" });
        continue;
      }
      void add(newDoc(name, text));
      out.ok++;
    } catch (e) {
      console.warn("Failed to read file:", path, errorText(e));
      out.failures.push({ name, key: "knowledge.fileReadError" });
    }
  }
  return out;
}

/** The message after an upload: the count line when some succeeded, then a line per failure. */
export function uploadMessage(outcome: UploadOutcome, t: (key: TranslationKey) => string): string {
  if (outcome.failures.length === 0) return "";
  const lines = outcome.failures.map((f) => f.name + ": " + t(f.key));
  if (outcome.ok > 0)
    lines.unshift(
      t("knowledge.uploadPartial")
        .replace("{ok}", String(outcome.ok))
        .replace("{fail}", String(outcome.failures.length)),
    );
  return lines.join("\n");
}

/** The open dialog for documents: the picked paths, none when cancelled or failed. */
export async function pickDocuments(): Promise<string[]> {
  try {
    const picked = await dialog.open({
      multiple: true,
      filters: [{ name: "Documents", extensions: UPLOAD_EXTENSIONS }],
    });
    if (picked === null) return [];
    return Array.isArray(picked) ? picked : [picked];
  } catch (e) {
    console.warn("File dialog failed:", errorText(e));
    return [];
  }
}

/** What a URL import ended with: a message key (with the failure's text), and whether a document was added. */
export interface UrlOutcome {
  added: boolean;
  key?: TranslationKey;
  detail?: string;
}

/** Fetches a public page and adds its text (the first 50,000 characters). */
export async function importUrl(url: string, add: (doc: KnowledgeDoc) => unknown): Promise<UrlOutcome> {
  try {
    const res = await commands.fetchPublicUrl(url);
    if (res.status >= 400) return { added: false, key: "knowledge.fetchError" };
    const type = res.headers["content-type"] ?? res.headers["Content-Type"];
    if (!isTextualContentType(type)) return { added: false, key: "knowledge.nonTextualResponse" };
    const text = stripToText(res.body);
    if (text === "") return { added: false, key: "knowledge.emptyResponse" };
    void add(newDoc(url, text.slice(0, MAX_PAGE_CHARS)));
    return text.length > MAX_PAGE_CHARS ? { added: true, key: "knowledge.contentTruncated" } : { added: true };
  } catch (e) {
    return { added: false, key: "knowledge.fetchError", detail: errorText(e) };
  }
}
