// The knowledge base on the test rig: files picked in the open dialog and read by the file
// commands from real files (text, PDFs made by jsPDF, a DOCX, UTF-16LE, a 6,000,000-character
// log), pages fetched through the scripted public fetch, bookmarks, the rows, the preview and the
// totals, with the documents stored in a real database.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Bookmark, HttpResult } from "@/lib/bridge";
import { createTestBridge, installBridge, type HttpScript, type TestBridge } from "@/test/bridge";
import { docxOf, encryptedPdf, shapesPdf, utf16le } from "@/test/documentFixtures";
import { captureConsole, rawDb, tempDataDir } from "@/test/helpers";
import { pdfOfPages } from "@/test/pdfFixtures";
import {
  baseName,
  isTextualContentType,
  looksBinary,
  stripToText,
  uploadMessage,
  type UploadOutcome,
} from "./importText";
import { matchBookmarks } from "./BookmarkPicker";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;
let log: ReturnType<typeof captureConsole>;

interface Setup {
  dialog?: unknown[];
  http?: HttpScript;
  bookmarks?: () => Bookmark[] | Promise<Bookmark[]>;
  rows?: { id: string; filename: string; content: string; pinned: number; created_at: string }[];
}

async function show(setup: Setup = {}) {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  localStorage.clear();
  bridge = createTestBridge({
    dataDir: data.dir,
    dialogAnswers: setup.dialog,
    http: setup.http,
    bookmarks: setup.bookmarks,
  });
  installBridge(bridge);
  vi.resetModules();
  log = captureConsole();
  // pdf.js notes its missing standard-font data, which text extraction does not need
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  const persistence = await import("@/lib/persistence");
  await persistence.saveSetting("USER_ID", "u1");
  if (setup.rows?.length) {
    const db = rawDb(data.dbPath);
    const insert = db.prepare(
      "INSERT INTO knowledge_docs (id, filename, content, pinned, created_at, user_id) VALUES (?,?,?,?,?,'u1')",
    );
    for (const r of setup.rows) insert.run(r.id, r.filename, r.content, r.pinned, r.created_at);
    db.close();
  }
  const knowledge = await import("@/store/knowledgeStore");
  const { KnowledgeView } = await import("./KnowledgeView");
  render(<KnowledgeView />);
  await waitFor(() => expect(knowledge.useKnowledgeStore.getState().isLoading).toBe(false));
  return knowledge.useKnowledgeStore;
}

beforeEach(() => {
  data = tempDataDir();
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  log?.restore();
  await bridge?.close();
  installBridge(undefined);
  data?.remove();
});

function file(name: string, contents: string | Uint8Array): string {
  const path = join(data.dir, name);
  writeFileSync(path, contents);
  return path;
}

function storedRows() {
  const db = rawDb(data.dbPath);
  try {
    return db.prepare("SELECT filename, content, pinned FROM knowledge_docs ORDER BY created_at, filename").all() as {
      filename: string;
      content: string;
      pinned: number;
    }[];
  } finally {
    db.close();
  }
}

const message = () => screen.queryByRole("alert")?.textContent ?? "";
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

// --- the checks on their own ------------------------------------------------------------------

describe("text checks", () => {
  const ctl = (n: number) => String.fromCharCode(n);
  it.each([
    ["empty text", "", false],
    ["plain text", "hello world", false],
    ["tabs, line feeds, vertical tabs, form feeds, carriage returns", "\t\n\v\f\r".repeat(100), false],
    ["2 % NUL", "\0".repeat(2) + "a".repeat(98), true],
    ["exactly 1 % control characters", ctl(1) + "a".repeat(99), false],
    ["just over 1 %: U+0008 and U+001F count", ctl(8) + ctl(0x1f) + "a".repeat(197), true],
    ["U+000E counts, U+007F does not", ctl(0x0e).repeat(2) + "\x7f".repeat(50) + "a".repeat(48), true],
    ["exactly 0.5 % replacement characters", "\ufffd" + "a".repeat(199), false],
    ["over 0.5 % replacement characters", "\ufffd\ufffd" + "a".repeat(198), true],
  ])("binary test: %s", (_, text, binary) => {
    expect(looksBinary(text)).toBe(binary);
  });

  it.each([
    [
      "scripts and styles go with their content, across lines, any case",
      "a<SCRIPT type=x>\nvar x = '<b>';\n</Script>b<style>p{}</STYLE>c",
      "abc",
    ],
    ["tags become blanks, runs of white space one", "<p>one</p>\n\n<p>two\tthree</p>", "one two three"],
    ["the ampersand is decoded before the angle brackets", "&amp;lt;b&amp;gt; &lt;i&gt;", "<b> <i>"],
    ["&nbsp; is a blank, other entities stay", "a&nbsp;b &quot;c&quot; &#39;", "a b &quot;c&quot; &#39;"],
    ["JSON and plain text lose their line breaks too", '{\n  "a": 1,\n  "b": [2, 3]\n}', '{ "a": 1, "b": [2, 3] }'],
    ["a < with no > after it stays", "1 < 2", "1 < 2"],
    ["anything from < to the next > counts as a tag", "1 < 2 and 3 > 2", "1 2"],
    ["nothing but markup", "<html><head><title></title></head><body> </body></html>", ""],
  ])("stripping: %s", (_, body, text) => {
    expect(stripToText(body)).toBe(text);
  });

  it.each([
    [undefined, true],
    ["", true],
    ["text/html; charset=utf-8", true],
    ["TEXT/PLAIN", true],
    ["application/xhtml+xml", true],
    ["application/json", true],
    ["application/problem+json", false],
    ["application/xml; charset=utf-8", true],
    ["image/png", false],
    ["application/pdf", false],
    ["video/mp4", false],
  ])("content type %j textual: %s", (type, textual) => {
    expect(isTextualContentType(type)).toBe(textual);
  });

  it.each([
    ["/home/kari/notes.md", "notes.md"],
    ["C:\\Users\\kari\\plan.txt", "plan.txt"],
    ["/home/kari/dir/", "/home/kari/dir/"],
    ["plain.log", "plain.log"],
  ])("the shown name of %s is %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  const t = (k: string) =>
    ({
      "knowledge.uploadPartial": "{ok} uploaded, {fail} failed:",
      "knowledge.fileTooLarge": "File is too large (max 5 MB)",
      "knowledge.pdfNoText": "No text",
    })[k] ?? k;
  it.each<[string, UploadOutcome, string]>([
    ["nothing failed: no message", { ok: 3, failures: [] }, ""],
    [
      "some failed: the count line first, then the failures in order",
      {
        ok: 2,
        failures: [
          { name: "big.log", key: "knowledge.fileTooLarge" },
          { name: "scan.pdf", key: "knowledge.pdfNoText" },
        ],
      },
      "2 uploaded, 2 failed:\nbig.log: File is too large (max 5 MB)\nscan.pdf: No text",
    ],
    [
      "all failed: only the failure lines",
      { ok: 0, failures: [{ name: "scan.pdf", key: "knowledge.pdfNoText" }] },
      "scan.pdf: No text",
    ],
  ])("upload message: %s", (_, outcome, text) => {
    expect(uploadMessage(outcome, t as never)).toBe(text);
  });

  const marks: Bookmark[] = [
    { title: "Handbook", url: "https://intra.example/hb", folder: "Docs", browser: "Chrome" },
    { title: "Weather", url: "https://yr.example/", folder: "Bookmarks bar", browser: "Edge" },
    { title: "Edge news", url: "https://news.example/", folder: "Other bookmarks", browser: "Chrome" },
  ];
  it.each([
    ["doc", ["Handbook"]], // through the folder alone
    ["YR.EX", ["Weather"]], // the url, any case
    ["chrome", []], // the browser is never searched
    ["edge", ["Edge news"]], // the title, not Weather's browser
    ["   ", ["Handbook", "Weather", "Edge news"]],
    [" bar", ["Weather"]], // the search text is not trimmed
  ])("bookmark search %j lists %j", (search, titles) => {
    expect(matchBookmarks(marks, search).map((b) => b.title)).toEqual(titles);
  });
});

// --- upload -----------------------------------------------------------------------------------

describe("upload through the open dialog", () => {
  it("asks for several documents of the six types; a cancelled dialog does nothing", async () => {
    await show({ dialog: [null] });
    press("Upload Document");
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === "plugin:dialog|open")).toBe(true));
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|open")?.args).toEqual({
      options: {
        multiple: true,
        filters: [{ name: "Documents", extensions: ["txt", "md", "json", "csv", "log", "pdf"] }],
      },
    });
    await act(async () => undefined);
    expect(message()).toBe("");
    expect(bridge.calls.filter((c) => c.cmd.startsWith("read_"))).toEqual([]);
  });

  it("a failing dialog only writes its warning", async () => {
    await show({ dialog: [new Error("no display")] });
    press("Upload Document");
    await waitFor(() => expect(log.lines).toContain("File dialog failed: no display"));
    expect(message()).toBe("");
  });

  it("the size limit counts characters: 5,242,880 are taken, one more is too large", async () => {
    const picked = [file("limit.txt", "ø".repeat(5_242_880)), file("over.txt", "a".repeat(5_242_881))];
    const store = await show({ dialog: [picked] });
    press("Upload Document");
    await waitFor(() => expect(message()).not.toBe(""), { timeout: 20_000 });
    expect(message()).toBe("1 uploaded, 1 failed:\nover.txt: File is too large (max 5 MB)");
    expect(store.getState().documents.map((d) => [d.filename, d.content.length])).toEqual([["limit.txt", 5_242_880]]);
  });

  it("three files where one is a 6,000,000-character log: two added, the count line and the log's line", async () => {
    const picked = [
      file("notes.md", "# Notater\nblåbær og rømme\t\ttabs"),
      file("huge.log", "x".repeat(6_000_000)),
      file("rapport.pdf", pdfOfPages([["Første side: æøå ÆØÅ"], ["Andre side"], ["Tredje side"]])),
    ];
    const store = await show({ dialog: [picked] });
    press("Upload Document");
    await waitFor(() => expect(message()).not.toBe(""), { timeout: 20_000 });
    expect(screen.getByRole("alert").textContent).toBe("2 uploaded, 1 failed:\nhuge.log: File is too large (max 5 MB)");
    expect(store.getState().documents.map((d) => [d.filename, d.pinned])).toEqual([
      ["rapport.pdf", false],
      ["notes.md", false],
    ]);
    await waitFor(() => expect(storedRows()).toHaveLength(2));
    const rows = Object.fromEntries(storedRows().map((r) => [r.filename, r]));
    expect(rows["notes.md"]).toEqual({
      filename: "notes.md",
      content: "# Notater\nblåbær og rømme\t\ttabs",
      pinned: 0,
    });
    expect(rows["rapport.pdf"].content).toBe("Første side: æøå ÆØÅ\n\nAndre side\n\nTredje side");
    expect(log.lines).toContain("[knowledge] File too large: huge.log (6000000 chars)");
    expect(store.getState().documents[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(store.getState().documents[0].createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("every file refused: only the failure lines, in path order, and nothing stored", async () => {
    const valid = pdfOfPages([["Hele teksten her"]]);
    const nul = "\0".repeat(2) + "a".repeat(98);
    // name, contents (none: no such file), the shown text, a console line
    const files: [string, string | Uint8Array | null, string, string][] = [
      ["brev.docx", docxOf("Hei"), "Could not read file", "not in the allowlist"],
      ["brev-docx.txt", docxOf("Hei"), "Could not read file", ""],
      ["utf16-bom.txt", utf16le("Blåbær", true), "Could not read file", "valid UTF-8"],
      [
        "utf16.txt",
        utf16le("Plain words", false),
        "Could not read file",
        "[knowledge] Binary file rejected: utf16.txt",
      ],
      ["nul.csv", nul, "Could not read file", "[knowledge] Binary file rejected: nul.csv"],
      ["shapes.pdf", shapesPdf(), "No text could be extracted. This PDF is likely a scan — OCR is not supported.", ""],
      ["locked.pdf", encryptedPdf(), "Could not read file", "Failed to read file:"],
      ["cut.pdf", valid.slice(0, 200), "Could not read file", "Failed to read file:"],
      [
        "huge.pdf",
        Buffer.concat([Buffer.from("%PDF-1.4\n"), Buffer.alloc(20 * 1024 * 1024, "%")]),
        "Could not read file",
        "File too large (20971529 bytes, limit 20971520)",
      ],
      ["missing.md", null, "Could not read file", "No such file or directory"],
    ];
    const picked = files.map(([name, contents]) => (contents === null ? join(data.dir, name) : file(name, contents)));
    await show({ dialog: [picked] });
    press("Upload Document");
    await waitFor(() => expect(message()).not.toBe(""), { timeout: 20_000 });
    const lines = files.map(([name, , text]) => name + ": " + text);
    expect(screen.getByRole("alert").textContent).toBe(lines.join("\n"));
    for (const [, , , console] of files) if (console) expect(log.lines.join("\n")).toContain(console);
    await act(async () => undefined);
    expect(storedRows()).toEqual([]);
    // the readers crossed the bridge one after the other, in path order
    const reads = bridge.calls.filter((c) => c.cmd.startsWith("read_file"));
    expect(reads.map((c) => c.args.path)).toEqual(picked);
    expect(reads.map((c) => c.cmd)).toEqual(
      files.map(([name]) => (name.endsWith(".pdf") ? "read_file_bytes" : "read_file_content")),
    );
  });
});

// --- URL import -------------------------------------------------------------------------------

describe("URL import", () => {
  const page = (over: Partial<HttpResult>): HttpResult => ({ status: 200, body: "", headers: {}, ...over });
  it.each<[string, HttpResult | string, string, string | null]>([
    [
      "404",
      page({ status: 404, body: "<p>Not found</p>", headers: { "content-type": "text/html" } }),
      "Failed to fetch URL",
      null,
    ],
    [
      "an image",
      page({ body: "\u0089PNG", headers: { "content-type": "image/png" } }),
      "The URL returned non-text content (image, video, binary). Only HTML or text pages can be used as knowledge.",
      null,
    ],
    ["no content type", page({ body: "Just\ntext" }), "", "Just text"],
    [
      "the other spelling of the header",
      page({ body: "x", headers: { "Content-Type": "image/gif" } }),
      "The URL returned non-text content (image, video, binary). Only HTML or text pages can be used as knowledge.",
      null,
    ],
    [
      "HTML",
      page({
        body: "<html><script>x()</script><h1>Tittel</h1><p>Brød &amp; smør</p></html>",
        headers: { "content-type": "text/html" },
      }),
      "",
      "Tittel Brød & smør",
    ],
    [
      "markup without text",
      page({ body: "<div>\n</div>", headers: { "content-type": "text/html" } }),
      "The URL returned no readable text.",
      null,
    ],
    [
      "a long page",
      page({ body: "ab".repeat(30_000), headers: { "content-type": "text/plain" } }),
      "Content was truncated to 50,000 characters",
      "ab".repeat(25_000),
    ],
    [
      "a refused address",
      "URL must be a public https address (no localhost, no private IPs)",
      "Failed to fetch URL: URL must be a public https address (no localhost, no private IPs)",
      null,
    ],
  ])("%s", async (_, answer, shown, stored) => {
    const store = await show({
      http: () => {
        if (typeof answer === "string") throw answer;
        return answer;
      },
    });
    const field = screen.getByLabelText("https://www.example.com/article") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "  https://docs.example/side  " } });
    press("Add URL");
    await waitFor(() => expect(screen.getByRole("button", { name: "Add URL" })).toBeTruthy());
    await act(async () => undefined);
    expect(message()).toBe(shown);
    expect(bridge.calls.filter((c) => c.cmd === "fetch_public_url").map((c) => c.args)).toEqual([
      { url: "https://docs.example/side" },
    ]);
    if (stored === null) {
      expect(store.getState().documents).toEqual([]);
      expect(field.value).toBe("  https://docs.example/side  ");
    } else {
      expect(store.getState().documents.map((d) => [d.filename, d.content])).toEqual([
        ["https://docs.example/side", stored],
      ]);
      expect(field.value).toBe("");
      await waitFor(() => expect(storedRows().map((r) => r.filename)).toEqual(["https://docs.example/side"]));
    }
  });

  it("while a fetch runs the row is disabled and says so; Enter starts it; a blank field does nothing", async () => {
    let release: (r: HttpResult) => void = () => undefined;
    await show({ http: () => new Promise<HttpResult>((res) => (release = res)) });
    const field = screen.getByLabelText("https://www.example.com/article") as HTMLInputElement;
    const add = () => screen.getByRole("button", { name: /Add URL|Fetching/ }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "   " } });
    expect(add().disabled).toBe(true);
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "https://docs.example/a" } });
    expect(add().disabled).toBe(false);
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(add().textContent).toBe("Fetching..."));
    expect([
      field.disabled,
      add().disabled,
      (screen.getByRole("button", { name: "Bookmarks" }) as HTMLButtonElement).disabled,
    ]).toEqual([true, true, true]);
    // the upload stays usable meanwhile
    expect((screen.getByRole("button", { name: "Upload Document" }) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => release({ status: 200, body: "ok", headers: {} }));
    await waitFor(() => expect(add().textContent).toBe("Add URL"));
    expect(field.disabled).toBe(false);
    expect(bridge.calls.filter((c) => c.cmd === "fetch_public_url")).toHaveLength(1);
  });
});

// --- bookmarks --------------------------------------------------------------------------------

describe("bookmark picker", () => {
  const marks: Bookmark[] = [
    { title: "Håndbok <b>", url: "https://intra.example/hb", folder: "Docs", browser: "Chrome" },
    { title: "Været", url: "https://yr.example/", folder: "Bookmarks bar", browser: "Edge" },
  ];
  const rows = () => screen.queryAllByTestId("bookmark-row").map((r) => r.textContent);

  it("reads once per visit; a search through the folder; choosing fills the URL field and imports nothing", async () => {
    const read = vi.fn(() => marks);
    await show({ bookmarks: read, http: () => ({ status: 200, body: "x", headers: {} }) });
    press("Bookmarks");
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(rows()).toEqual([
      "Håndbok <b>https://intra.example/hbChrome · Docs",
      "Værethttps://yr.example/Edge · Bookmarks bar",
    ]);
    const search = screen.getByPlaceholderText("Search bookmarks…");
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: "doc" } });
    expect(rows()).toEqual(["Håndbok <b>https://intra.example/hbChrome · Docs"]);
    fireEvent.change(search, { target: { value: "edge" } });
    expect(screen.getByText("No bookmarks match your search.")).toBeTruthy();
    fireEvent.change(search, { target: { value: "yr" } });
    fireEvent.click(screen.getAllByTestId("bookmark-row")[0]);
    expect((screen.getByLabelText("https://www.example.com/article") as HTMLInputElement).value).toBe(
      "https://yr.example/",
    );
    expect(screen.queryByPlaceholderText("Search bookmarks…")).toBeNull();
    // opened again: the list is kept, the search emptied
    press("Bookmarks");
    expect(rows()).toHaveLength(2);
    expect((screen.getByPlaceholderText("Search bookmarks…") as HTMLInputElement).value).toBe("");
    // a press outside the URL row closes it; the close button too
    fireEvent.mouseDown(screen.getByRole("button", { name: "Bookmarks" }));
    expect(rows()).toHaveLength(2);
    fireEvent.mouseDown(
      screen.getByText(
        "Documents here serve as reference context for the AI. Pin a document to include it in every conversation.",
      ),
    );
    expect(rows()).toEqual([]);
    press("Bookmarks");
    press("Close");
    expect(rows()).toEqual([]);
    expect(read).toHaveBeenCalledTimes(1);
    expect(bridge.calls.filter((c) => c.cmd === "fetch_public_url")).toEqual([]);
  });

  it("a failure shows its text and the next opening reads again; an empty list is kept with its message", async () => {
    const answers: (() => Bookmark[])[] = [
      () => {
        throw "Failed to read bookmarks: boom";
      },
      () => [],
    ];
    const read = vi.fn(() => answers.shift()!());
    await show({ bookmarks: read });
    press("Bookmarks");
    await screen.findByText("Failed to read bookmarks: boom");
    press("Close");
    press("Bookmarks");
    await screen.findByText("No browser bookmarks found.");
    press("Close");
    press("Bookmarks");
    expect(screen.getByText("No browser bookmarks found.")).toBeTruthy();
    expect(read).toHaveBeenCalledTimes(2);
  });
});

// --- the rows, preview and totals -------------------------------------------------------------

describe("documents", () => {
  const rows = [
    {
      id: "a",
      filename: "https://docs.example/side",
      content: "Side <script>alert(1)</script>",
      pinned: 1,
      created_at: "2026-03-02T10:00:00.000Z",
    },
    {
      id: "b",
      filename: "notater.md",
      content: "linje 1\nlinje 2\n" + "z".repeat(10_000),
      pinned: 0,
      created_at: "2026-03-01T10:00:00.000Z",
    },
    { id: "c", filename: "tom.txt", content: "", pinned: 1, created_at: "2026-02-01T10:00:00.000Z" },
  ];

  it("the totals count every document at least one token; rows newest first with size and date", async () => {
    await show({ rows });
    const totals = await screen.findByTestId("knowledge-totals");
    // pinned: ceil(30 / 4) = 8 and 1 for the empty one; all: + ceil(10,016 / 4) = 2,504
    expect(totals.textContent).toBe(`~9 tokens pinned (2)·~${(2513).toLocaleString()} tokens total (3)`);
    const listed = screen.getAllByTestId("knowledge-row");
    expect(listed.map((r) => r.getAttribute("data-pinned"))).toEqual(["true", "false", "true"]);
    expect(listed[1].textContent).toContain(
      `notater.md~${(2504).toLocaleString()} tokens · ${(10_016).toLocaleString()} chars · ${new Date(rows[1].created_at).toLocaleDateString()}`,
    );
    // document text shows as text
    expect(document.querySelector("script")).toBeNull();
  });

  it("an empty base shows its empty state and no totals", async () => {
    await show();
    expect(screen.getByText("No documents yet")).toBeTruthy();
    expect(screen.queryByTestId("knowledge-totals")).toBeNull();
  });

  it("a file's row opens the preview, closed by the overlay; a URL document's row opens the browser", async () => {
    await show({ rows });
    const listed = await screen.findAllByTestId("knowledge-row");
    fireEvent.click(within(listed[1]).getAllByTitle("Preview saved content")[0]);
    const text = screen.getByTestId("knowledge-preview-text");
    expect(text.textContent).toBe(rows[1].content);
    expect(screen.getByRole("dialog", { name: "notater.md" }).textContent).toContain(
      `~${(2504).toLocaleString()} tokens · ${(10_016).toLocaleString()} chars · saved text the AI sees`,
    );
    fireEvent.mouseDown(text);
    expect(screen.queryByTestId("knowledge-preview-text")).not.toBeNull();
    fireEvent.mouseDown(screen.getByTestId("knowledge-preview-overlay"));
    expect(screen.queryByTestId("knowledge-preview-text")).toBeNull();

    fireEvent.click(within(listed[0]).getAllByTitle("Open in browser")[0]);
    await waitFor(() => expect(bridge.opened).toEqual(["https://docs.example/side"]));
    expect(screen.queryByTestId("knowledge-preview-text")).toBeNull();
    // its preview (eye) shows the stored text, with the browser button beside it
    fireEvent.click(within(listed[0]).getByRole("button", { name: "Preview saved content" }));
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "https://docs.example/side" })).getByRole("button", {
        name: "Open in browser",
      }),
    );
    await waitFor(() => expect(bridge.opened).toHaveLength(2));
    press("Close");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("pin and unpin reach the database; delete removes the row at once without asking", async () => {
    const store = await show({ rows });
    const listed = await screen.findAllByTestId("knowledge-row");
    fireEvent.click(within(listed[1]).getByRole("button", { name: "Pin = active context" }));
    fireEvent.click(within(listed[0]).getByRole("button", { name: "Unpin from context" }));
    await waitFor(() =>
      expect(storedRows().map((r) => [r.filename, r.pinned])).toEqual([
        ["tom.txt", 1],
        ["notater.md", 1],
        ["https://docs.example/side", 0],
      ]),
    );
    expect(store.getState().getPinnedContent()).toBe("[notater.md]\n" + rows[1].content + "\n\n---\n\n[tom.txt]\n");
    fireEvent.click(within(screen.getAllByTestId("knowledge-row")[2]).getByTestId("knowledge-delete"));
    expect(screen.getAllByTestId("knowledge-row")).toHaveLength(2);
    expect(bridge.messages).toEqual([]);
    await waitFor(() => expect(storedRows()).toHaveLength(2));
  });

  it("a pin the database refuses marks its row as not saved until a later write stores it", async () => {
    await show({ rows });
    const db = rawDb(data.dbPath);
    db.exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON knowledge_docs BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
    );
    db.close();
    const listed = await screen.findAllByTestId("knowledge-row");
    fireEvent.click(within(listed[1]).getByRole("button", { name: "Pin = active context" }));
    const mark = await within(listed[1]).findByRole("note");
    expect(mark.textContent).toBe("Not saved");
    expect(within(listed[0]).queryByRole("note")).toBeNull();
    expect(log.lines).toEqual([
      expect.stringMatching(/^\[knowledgeStore\] Pinning a knowledge document failed: .*full/),
    ]);

    const again = rawDb(data.dbPath);
    again.exec("DROP TRIGGER refuse");
    again.close();
    fireEvent.click(within(listed[0]).getByRole("button", { name: "Unpin from context" }));
    await waitFor(() => expect(screen.queryByRole("note")).toBeNull());
    expect(storedRows().map((r) => [r.filename, r.pinned])).toEqual([
      ["tom.txt", 1],
      ["notater.md", 1],
      ["https://docs.example/side", 0],
    ]);
  });
});
