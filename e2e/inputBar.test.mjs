// The input bar in the real program against the test world, in one signed-in run: a "~/" path of
// a real file in the test home, cut from the box and pasted back through the desktop's clipboard,
// becomes an attachment (the shell's path facility and the real file reader); "lagre svaret i
// ~/ut/" writes the streamed answer to a varn-svar-*.md file there; naming an existing file leaves
// it byte for byte and writes a sibling; the fifth user message asks the gateway once, without
// streaming, for the conversation's title. Screenshots of the chips, the command menu and the save
// chip in English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeHome, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, secret, select, until } from "./lib/world.mjs";

if (
  await testsInTestNamespace("the input bar end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  after(() => world.stop());

  const TITLE_REPLY = '"Title: Plan for hytta!"';
  let answers = 0;
  world.gateway.reply = (body) => (body.stream === true ? `Svar nummer ${++answers}: ta med ved.` : TITLE_REPLY);

  const chatRequests = () => world.requests.filter((r) => r.method === "POST" && r.path === "/v1/chat/completions");
  const titleRequests = () => chatRequests().filter((r) => r.json?.stream !== true);
  const inPage = (app, selector) =>
    app.run((done, s) => done([...document.querySelectorAll(s)].map((e) => e.textContent)), selector);
  const chips = (app) => inPage(app, '[data-testid="attachment-chip"]');
  const idle = (app) =>
    app.run((done) =>
      done(
        !!document.querySelector('[data-testid="chat-send"]') && !document.querySelector('[data-testid="chat-stop"]'),
      ),
    );
  const userCount = async (app) => (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'user'"))[0].n;
  const answerCount = async (app) =>
    (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'assistant' AND content <> ''"))[0].n;

  // The welcome screen counts as done (as after choosing how to pay) and the page opens "/chat"
  // again; the flag is written once more as the page goes, after the running store's last write,
  // and the step is repeated should the welcome screen come back all the same.
  async function pastWelcome(app) {
    for (let attempt = 1; ; attempt++) {
      await app.run((done) => {
        const write = () => {
          const saved = JSON.parse(localStorage.getItem("vhx-settings") ?? '{"state":{},"version":5}');
          saved.state.welcomeCompleted = true;
          localStorage.setItem("vhx-settings", JSON.stringify(saved));
        };
        write();
        addEventListener("pagehide", write);
        window.__vhxLeaving = true;
        location.assign("/chat");
        done(true);
      });
      const at = await until(
        () =>
          app
            .run((done) =>
              done(!window.__vhxLeaving && document.querySelector("[data-vhx-screen]") ? location.pathname : null),
            )
            .catch(() => null),
        (p) => p === "/chat" || p === "/welcome",
        { timeoutMs: 30000, what: "the chat route" },
      );
      if (at === "/chat") return;
      if (attempt === 3) throw new Error("the welcome screen stayed instead of the chat");
    }
  }

  async function ask(app, prompt) {
    const before = await answerCount(app);
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, prompt);
    await app.type(box, "\uE007");
    await until(async () => (await answerCount(app)) === before + 1 && (await idle(app)), Boolean, {
      what: `the answer to "${prompt}"`,
      timeoutMs: 30000,
    });
  }

  // both languages of what the screen shows now, through the title bar's language button
  async function screens(app, name) {
    for (const lang of ["en", "nb"]) {
      const pageLang = lang === "nb" ? "no" : "en";
      const shown = await app.run((done) => done(document.documentElement.lang || null));
      if (shown !== pageLang) {
        await app.run((done) => {
          document.querySelector("[data-vhx-language]").click();
          done(true);
        });
        await until(
          () => app.run((done) => done(document.documentElement.lang)),
          (l) => l === pageLang,
          {
            what: `the ${lang} texts`,
          },
        );
      }
      await saveScreen(app, `${name}-${lang}`);
    }
  }

  test("pasted path, saving to ~/ut/ without overwriting, and the title at the fifth message", async () => {
    const home = makeHome();
    mkdirSync(join(home.dir, "docs"));
    writeFileSync(join(home.dir, "docs", "hytteplan.md"), "# Hytteplan\n\n- ved\n- vann\n");
    const app = await launchInWorld(world, { home });
    try {
      await signIn(app, world);
      await pastWelcome(app);
      await until(() => app.find('[data-testid="chat-input"]'), Boolean, { what: "the chat's input box" });
      await until(() => secret(app, "VARN_API_KEY"), Boolean, { what: "the gateway key" });
      await until(
        () => select(app, "SELECT id FROM models"),
        (r) => r.length > 0,
        { what: "the models" },
      );

      // the welcome-back toast would cover the bar's corner in the screenshots
      await app.run((done) => {
        document.querySelector('[data-vhx-toast="welcome-back"] button')?.click();
        done(true);
      });

      // a pasted path: cut from the box and pasted back through the desktop's clipboard, the file
      // is read through the program and attached, and the path leaves the box
      const box = await app.find('[data-testid="chat-input"]');
      await app.type(box, "Se på ~/docs/hytteplan.md");
      const [win] = xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n").filter(Boolean);
      xdotool("windowfocus", "--sync", win);
      xdotool("key", "ctrl+a", "ctrl+x");
      await until(
        () => app.run((done) => done(document.querySelector('[data-testid="chat-input"]').value)),
        (v) => v === "",
        { what: "the cut" },
      );
      xdotool("key", "ctrl+v");
      await until(
        () => chips(app),
        (c) => c.length === 1,
        { what: "the pasted file's chip" },
      );
      assert.deepEqual(await chips(app), ["hytteplan.md"]);
      assert.equal(await app.run((done) => done(document.querySelector('[data-testid="chat-input"]').value)), "Se på");
      await screens(app, "inputbar-chips");

      await app.run((done) => {
        document.querySelector('[data-testid="command-menu-button"]').click();
        done(true);
      });
      await until(() => app.find('[data-testid="command-menu"]'), Boolean, { what: "the command menu" });
      await screens(app, "inputbar-commands");
      await app.run((done) => {
        document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
        done(true);
      });
      await until(
        () => app.find('[data-testid="command-menu"]'),
        (m) => m === null,
        { what: "the menu to close" },
      );

      // the answer goes to a new file in ~/ut/; the message carries the attached file
      await ask(app, " og lag en pakkeliste, lagre svaret i ~/ut/");
      const outDir = join(home.dir, "ut");
      const saved = await until(
        () => {
          try {
            return readdirSync(outDir).filter((n) => /^varn-svar-\d{8}-\d{6}\.md$/.test(n));
          } catch {
            return [];
          }
        },
        (names) => names.length === 1,
        { what: "the saved answer in ~/ut/" },
      );
      assert.equal(readFileSync(join(outDir, saved[0]), "utf8"), "Svar nummer 1: ta med ved.");
      const [first] = await select(app, "SELECT content FROM messages WHERE role = 'user' ORDER BY rowid");
      assert.match(first.content, /\n\n```file:hytteplan\.md\n# Hytteplan/);
      // the bubble draws the text and the file's box, not the blank lines stored around the box
      const drawn = await app.run((done) => {
        const message = document.querySelector('[data-testid="message"][data-role="user"]');
        message.scrollIntoView({ block: "start" });
        done({
          texts: [...message.querySelectorAll('[data-testid="message-content"] > .whitespace-pre-wrap')].map(
            (d) => d.textContent,
          ),
          boxes: message.querySelectorAll('[data-testid="message-content"] pre').length,
        });
      });
      assert.deepEqual(drawn, { texts: ["Se på og lag en pakkeliste, lagre svaret i ~/ut/"], boxes: 1 });
      await screens(app, "message-attachment");
      await until(
        () => inPage(app, '[data-testid="save-chip"][data-state="ok"]'),
        (c) => c.length === 1,
        { what: "the ok chip" },
      );
      await screens(app, "inputbar-save-chip");

      // an existing file stays as it was; the answer goes beside it
      const kept = Buffer.from("Min egen fil \u00e6\u00f8\u00e5\r\n\u0000slutt");
      writeFileSync(join(outDir, "liste.md"), kept);
      await ask(app, "save the list to ~/ut/liste.md");
      const sibling = await until(
        () => readdirSync(outDir).filter((n) => /^liste-varn-svar-\d{8}-\d{6}\.md$/.test(n)),
        (names) => names.length === 1,
        { what: "the sibling of the existing file" },
      );
      assert.deepEqual(readFileSync(join(outDir, "liste.md")), kept);
      assert.equal(readFileSync(join(outDir, sibling[0]), "utf8"), "Svar nummer 2: ta med ved.");

      // the title is asked once, at the fifth user message, and not streamed
      await ask(app, "Hva mer trenger vi?");
      await ask(app, "Og til middag?");
      assert.equal(titleRequests().length, 0);
      await ask(app, "Takk, det var alt.");
      assert.equal(await userCount(app), 5);
      const [conv] = await until(
        () => select(app, "SELECT title, auto_titled FROM conversations"),
        (rows) => rows[0]?.title === "Plan for hytta",
        { what: "the automatic title" },
      );
      assert.equal(conv.auto_titled, 1);
      await sleep(300);
      const [title] = titleRequests();
      assert.equal(titleRequests().length, 1);
      assert.equal(title.json.model, "gpt-4o-mini");
      assert.match(title.json.messages[0].content, /^You will read the last few turns/);
      assert.equal(
        title.json.messages.at(-1).content,
        "Now write the title for this conversation. Reply with the title only.",
      );
      assert.equal(title.header("x-client-id"), "vhx");
    } finally {
      await app.quit();
      home.remove();
    }
  });
}
