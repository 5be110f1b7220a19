// The knowledge base in the real program against the test world: a PDF made with jsPDF (its text
// read by pdf.js in its worker under the page's script policy) and a text file picked in the GTK
// open dialog become rows in vhx.db; a bookmark from the Chrome and Edge Bookmarks files of the
// test home fills the URL field, and the page is fetched through the real public fetch from a web
// site on a documentation address; its row opens in the stand-in browser; the pinned PDF goes
// with the next chat request as the knowledge system message with "X-Varn-Preserve-System: 1".
// Screenshots of the base with a preview in English and Norwegian. One launch of the program.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerOpenDialog, bookmarksFile, pdfOf } from "./lib/documents.mjs";
import { makeHome, saveScreen, sleep } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, secret, select, until } from "./lib/world.mjs";
import { startWebHost } from "./fakes/webhost.mjs";

if (
  await testsInTestNamespace("the knowledge base end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  const GUIDE =
    "<html><head><style>p { color: red }</style><script>var x = '<b>';</script></head>" +
    "<body><h1>Veiledning</h1>\n<p>Brød &amp; smør &amp;lt;3</p></body></html>";
  const site = await startWebHost({
    pages: { "/guide": { headers: { "content-type": "text/html; charset=utf-8" }, body: GUIDE } },
  });
  after(async () => {
    await site.stop();
    await world.stop();
  });

  // Presses the shown button whose aria-label, else its text, is `name`.
  const press = (app, name) =>
    until(
      () =>
        app.run((done, name) => {
          const label = (b) => b.getAttribute("aria-label") ?? b.textContent.replace(/\s+/g, " ").trim();
          const button = [...document.querySelectorAll("button")].find(
            (b) => b.getClientRects().length > 0 && !b.disabled && label(b) === name,
          );
          button?.click();
          done(Boolean(button));
        }, name),
      Boolean,
      { what: `the button ${name}` },
    );
  // the message area and the console's warnings, for a failure's report
  const recordConsole = (app) =>
    app.run((done) => {
      window.__lines = [];
      for (const level of ["warn", "error"]) {
        const original = console[level].bind(console);
        console[level] = (...args) => {
          window.__lines.push(args.map((a) => (typeof a === "string" ? a : String(a))).join(" "));
          original(...args);
        };
      }
      done(true);
    });
  const pageNotes = (app) =>
    app.run((done) =>
      done({
        message: document.querySelector('[role="alert"]')?.textContent ?? "",
        rows: document.querySelectorAll('[data-testid="knowledge-row"]').length,
        console: window.__lines ?? [],
      }),
    );
  const docs = (app) =>
    select(app, "SELECT filename, content, pinned, user_id FROM knowledge_docs ORDER BY created_at");

  test("upload, bookmarks, URL import, open in browser, preview, and the pinned text in the next request", async () => {
    clearKeyring();
    const home = makeHome();
    const files = join(home.dir, "Dokumenter");
    mkdirSync(files);
    const pdfPath = join(files, "rapport.pdf");
    writeFileSync(pdfPath, pdfOf(["Kvartalsrapport: blåbær og fjøs", "Side to: ærlig økonomi", "Side tre"]));
    const notesPath = join(files, "notater.md");
    writeFileSync(notesPath, "# Notater\nMøte på fredag.\n");
    for (const [dir, browser] of [
      ["google-chrome", "Chrome"],
      ["microsoft-edge", "Edge"],
    ]) {
      mkdirSync(join(home.env.XDG_CONFIG_HOME, dir, "Default"), { recursive: true });
      writeFileSync(
        join(home.env.XDG_CONFIG_HOME, dir, "Default", "Bookmarks"),
        bookmarksFile("Docs", [{ name: `Veiledning (${browser})`, url: site.url(`/guide?from=${browser}`) }]),
      );
    }

    const app = await launchInWorld(world, { home });
    try {
      await signIn(app, world);
      // past the welcome screen (again when the page's settings store saved its state over it)
      const screenName = () =>
        app.run((done) => done(document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen") ?? null));
      for (let attempt = 0; attempt < 5 && (await screenName()) !== "KnowledgeView"; attempt++) {
        await passWelcome(app, "/knowledge");
        await until(screenName, (s) => s !== null, { what: "a screen" }).catch(() => null);
        await sleep(300);
      }
      assert.equal(await screenName(), "KnowledgeView");
      await recordConsole(app);

      // two files through the open dialog, one pick each
      for (const [path, count] of [
        [pdfPath, 1],
        [notesPath, 2],
      ]) {
        await press(app, "Upload Document");
        await answerOpenDialog(path);
        await until(
          () => docs(app),
          (rows) => rows.length === count,
          { what: `${count} stored document(s)`, timeoutMs: 45000 },
        ).catch(async (e) => {
          throw new Error(`${e.message}; the page said: ${JSON.stringify(await pageNotes(app))}`);
        });
      }
      const stored = await docs(app);
      assert.deepEqual(
        stored.map((r) => [r.filename, r.content, r.pinned, r.user_id]),
        [
          [
            "rapport.pdf",
            "Kvartalsrapport: blåbær og fjøs\n\nSide to: ærlig økonomi\n\nSide tre",
            0,
            world.account.sub,
          ],
          ["notater.md", "# Notater\nMøte på fredag.\n", 0, world.account.sub],
        ],
      );
      // read in the PDF worker, which started under the page's policy: the library's worker code
      // never ran in the page itself (it names itself on the global object where it runs)
      assert.equal(await app.run((done) => done(typeof window.pdfjsWorker)), "undefined");
      const notes = await pageNotes(app);
      assert.equal(notes.message, "");
      assert.deepEqual(
        notes.console.filter((l) => /pdf|Failed to read file|Refused|Content Security Policy/i.test(l)),
        [],
      );

      // pin the PDF (second row: newest first)
      await app.run((done) => {
        const rows = [...document.querySelectorAll('[data-testid="knowledge-row"]')];
        rows
          .find((r) => r.textContent.includes("rapport.pdf"))
          .querySelector('[aria-label="Pin = active context"]')
          .click();
        done(true);
      });
      await until(
        () => select(app, "SELECT pinned FROM knowledge_docs WHERE filename = 'rapport.pdf'"),
        (r) => r[0]?.pinned === 1,
        { what: "the pinned row" },
      );

      // the bookmarks of both browsers, Chrome's first (a root folder's own name joins its label);
      // the search goes through the titles
      await press(app, "Bookmarks");
      const listed = await until(
        () =>
          app.run((done) =>
            done([...document.querySelectorAll('[data-testid="bookmark-row"]')].map((r) => r.textContent)),
          ),
        (rows) => rows.length === 2,
        { what: "the bookmark rows" },
      );
      assert.deepEqual(listed, [
        `Veiledning (Chrome)${site.url("/guide?from=Chrome")}Chrome · Bookmarks bar / Bookmarks bar / Docs`,
        `Veiledning (Edge)${site.url("/guide?from=Edge")}Edge · Bookmarks bar / Bookmarks bar / Docs`,
      ]);
      await app.type(await app.find('input[placeholder="Search bookmarks…"]'), "(edge");
      await until(
        () => app.run((done) => done(document.querySelectorAll('[data-testid="bookmark-row"]').length)),
        (n) => n === 1,
        { what: "one matching bookmark" },
      );
      await app.click(await app.find('[data-testid="bookmark-row"]'));
      const field = await app.find('input[aria-label="https://www.example.com/article"]');
      assert.equal(
        await app.run((done) =>
          done(document.querySelector('input[aria-label="https://www.example.com/article"]').value),
        ),
        site.url("/guide?from=Edge"),
      );
      // blanks around the address are trimmed away before the fetch
      await app.type(field, "  ");
      await press(app, "Add URL");
      const url = site.url("/guide?from=Edge");
      await until(
        () => docs(app),
        (rows) => rows.length === 3,
        { what: "the fetched page's row", timeoutMs: 30000 },
      );
      assert.deepEqual((await docs(app)).at(-1), {
        filename: url,
        content: "Veiledning Brød & smør <3",
        pinned: 0,
        user_id: world.account.sub,
      });
      assert.deepEqual(
        site.requests.map((r) => r.path),
        ["/guide"],
      );

      // the page's row opens the stand-in browser
      const before = world.opened().length;
      await app.run((done, u) => {
        const row = [...document.querySelectorAll('[data-testid="knowledge-row"]')].find((r) =>
          r.textContent.includes(u),
        );
        row.querySelector('[aria-label="Open in browser"]').click();
        done(true);
      }, url);
      await until(
        () => world.opened().length,
        (n) => n > before,
        { what: "the browser's start" },
      );
      assert.equal(world.opened().at(-1).url, url);

      // the preview of the PDF's text, in both languages
      await app.run((done) => {
        const row = [...document.querySelectorAll('[data-testid="knowledge-row"]')].find((r) =>
          r.textContent.includes("rapport.pdf"),
        );
        row.querySelector('[aria-label="Preview saved content"]').click();
        done(true);
      });
      await until(
        () => app.run((done) => done(document.querySelector('[data-testid="knowledge-preview-text"]')?.textContent)),
        (t) => t === stored[0].content,
        { what: "the preview" },
      );
      await saveScreen(app, "knowledge-preview-en");
      await app.run((done) => done(document.querySelector("[data-vhx-language]").click()));
      await until(
        () => app.run((done) => done(document.querySelector("h1")?.textContent)),
        (t) => t === "Kunnskapsbase",
        { what: "the Norwegian title" },
      );
      await saveScreen(app, "knowledge-preview-nb");
      await app.run((done) => done(document.querySelector("[data-vhx-language]").click()));
      await app.run((done) =>
        done(
          document
            .querySelector('[data-testid="knowledge-preview-overlay"]')
            .dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
        ),
      );

      // the next chat request carries the pinned PDF
      await until(() => secret(app, "VARN_API_KEY"), Boolean, { what: "the gateway key" });
      await until(
        () => select(app, "SELECT id FROM models"),
        (r) => r.length > 0,
        { what: "the models" },
      );
      await app.run((done) => {
        history.pushState(null, "", "/chat");
        window.dispatchEvent(new PopStateEvent("popstate"));
        done(true);
      });
      const box = await until(() => app.find('[data-testid="chat-input"]'), Boolean, { what: "the chat's input box" });
      const sent = world.requests.length;
      await app.type(box, "Hva står i rapporten?");
      await app.type(box, "\uE007");
      const req = await until(
        () =>
          world.requests
            .slice(sent)
            .find((r) => r.host === "api.orvek.example" && r.path === "/v1/chat/completions" && r.method === "POST"),
        Boolean,
        { what: "the chat request at the gateway" },
      );
      assert.equal(req.header("x-varn-preserve-system"), "1");
      const systems = req.json.messages.filter((m) => m.role === "system");
      assert.equal(systems.length, 2);
      assert.ok(
        systems[1].content.endsWith("[rapport.pdf]\n" + stored[0].content),
        "the knowledge message ends with the pinned document: " + systems[1].content,
      );
      assert.ok(!systems[1].content.includes("notater.md"));
      assert.equal(req.json.messages.at(-1).content, "Hva står i rapporten?");
    } finally {
      await app.quit();
      home.remove();
    }
  });
}
