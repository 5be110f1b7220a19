// Documents a user picks for the knowledge base, made by the end-to-end tests and benchmarks: PDFs
// written with jsPDF, browser Bookmarks files, and the pick in the GTK open dialog.
import { createRequire } from "node:module";
import { join } from "node:path";
import { ROOT, sleep, windowOnScreen, xdotool } from "./harness.mjs";

const { jsPDF } = createRequire(join(ROOT, "web", "package.json"))("jspdf");

/** A PDF of one short line per page. */
export function pdfOf(pages) {
  const doc = new jsPDF();
  pages.forEach((line, i) => {
    if (i > 0) doc.addPage();
    doc.text(line, 10, 20);
  });
  return Buffer.from(doc.output("arraybuffer"));
}

/** A Chrome-style Bookmarks file: each entry {name, url} in one folder under the bookmarks bar. */
export function bookmarksFile(folder, entries) {
  const children = entries.map((e, i) => ({ type: "url", id: String(i + 10), ...e }));
  return JSON.stringify({
    roots: {
      bookmark_bar: { type: "folder", name: "Bookmarks bar", children: [{ type: "folder", name: folder, children }] },
      other: { type: "folder", name: "Other bookmarks", children: [] },
    },
    version: 1,
  });
}

/** Picks `path` in the GTK open dialog: its location field, then Open. Answers the time of the key press. */
export async function answerOpenDialog(path) {
  const id = await windowOnScreen("Open");
  // the dialog takes keys once it is mapped and focused
  await sleep(400);
  xdotool("windowfocus", "--sync", id);
  xdotool("key", "ctrl+l");
  await sleep(200);
  xdotool("type", "--delay", "5", path);
  // the location field completes what was typed a moment later; Return before that is lost
  await sleep(1000);
  const at = Date.now();
  xdotool("key", "Return");
  return at;
}
