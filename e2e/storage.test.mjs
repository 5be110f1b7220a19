// The program's data on a disk that fills up and in a database file that is damaged, in the real
// program: a turn on a full disk shows the answer with the not-saved mark and the notice, and the
// answer is stored once there is room again, without a new send; a damaged database (cut to half,
// its header overwritten) is named in a banner with its file, left byte for byte as it was, and
// kept aside through the banner's way out, after which a new database opens. The data folder is a
// small tmpfs of the test namespace's own mounts. Outside the test network namespace this file
// starts itself again inside it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  closeSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  statfsSync,
  truncateSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { join } from "node:path";
import { launch, makeHome, saveScreen } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorldForTests,
  launchInWorld,
  signIn,
  passWelcome,
  select,
  until,
  untilReadyToChat,
  chatIdle,
} from "./lib/world.mjs";
import { largeAnswerWrites, openAiWrites } from "./fakes/gatewayStream.mjs";

const dataDir = (home) => join(home.env.XDG_DATA_HOME, "example.tolmar.vhx");
const dbFile = (home) => join(dataDir(home), "vhx.db");

// The page has opened its database when it has measured the open.
const opened = (app) => app.waitFor(() => performance.getEntriesByName("vhx:db-open").length > 0, 20000);

if (
  await testsInTestNamespace(
    "stored data on a full disk and in a damaged database (inside the test network namespace)",
    import.meta.url,
    // online, so that no offline notice covers what the screenshots show
    { uplink: true },
  )
) {
  const world = await startWorldForTests();

  /** Puts the home's data folder on a tmpfs of `size` (this namespace's mounts only). */
  function smallDisk(home, size) {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${size},mode=0700`, "tmpfs", home.env.XDG_DATA_HOME]);
    return () => execFileSync("umount", ["-l", home.env.XDG_DATA_HOME]);
  }

  /** Fills the disk of `dir` with one file until `leave` bytes are free; answers a function that frees it. */
  function fill(dir, leave, name = "filler") {
    const file = join(dir, name);
    const { bavail, bsize } = statfsSync(dir);
    let left = Number(bavail) * Number(bsize) - leave;
    const block = Buffer.alloc(1 << 20, 0x5a);
    const fd = openSync(file, "a");
    try {
      while (left > 0) {
        const n = Math.min(left, block.length);
        writeSync(fd, block, 0, n);
        left -= n;
      }
    } finally {
      closeSync(fd);
    }
    return () => rmSync(file, { force: true });
  }

  /** Takes up every byte that comes free on the disk of `dir` until the answer is called. */
  function keepFull(dir) {
    const file = join(dir, "filler-rest");
    const block = Buffer.alloc(64 * 1024, 0x5a);
    const fd = openSync(file, "a");
    const take = () => {
      try {
        while (writeSync(fd, block) > 0);
      } catch {
        /* ENOSPC: full */
      }
    };
    take();
    const timer = setInterval(take, 20);
    return () => {
      clearInterval(timer);
      closeSync(fd);
      rmSync(file, { force: true });
    };
  }

  const assistantBubble = (app) =>
    app.run((done) => {
      const last = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
      const text = last?.querySelector('[data-testid="message-content"]')?.textContent ?? "";
      const mark = last?.querySelector("[data-vhx-not-saved]");
      done({
        length: text.length,
        head: text.slice(0, 64),
        tail: text.slice(-64),
        mark: mark ? { text: mark.textContent, label: mark.getAttribute("aria-label") } : null,
        // the Details toggle under the mark, inside the list's visible part
        detailsInView: (() => {
          const toggle = last?.querySelector("button[aria-expanded]")?.getBoundingClientRect();
          const list = document.querySelector('[data-testid="message-list"]')?.getBoundingClientRect();
          return !!toggle && !!list && toggle.top >= list.top && toggle.bottom <= list.bottom + 1;
        })(),
      });
    });
  const notice = (app) =>
    app.run((done) => {
      const toast = document.querySelector("[data-vhx-toast=write-failed]");
      done(toast ? { text: toast.textContent, reason: toast.querySelector("[data-vhx-reason]")?.textContent } : null);
    });
  const chatRequests = () =>
    world.requests.filter((r) => r.host === "api.orvek.example" && r.path === "/v1/chat/completions");

  // how many answers are stored whole (every long answer of the test is the same text)
  const wholeAnswers = async (app, text) =>
    (
      await select(
        app,
        "SELECT count(*) AS n FROM messages WHERE role = 'assistant' AND length(CAST(content AS BLOB)) = $1",
        [Buffer.byteLength(text)],
      )
    )[0].n;

  async function ask(app, prompt) {
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, prompt);
    await app.type(box, "\uE007");
    await until(() => chatIdle(app), Boolean, { what: `the answer to "${prompt}"`, timeoutMs: 60000 });
  }

  test("a turn on a full disk: the notice and the not-saved mark; with room again the answer is stored without a new send", async () => {
    const home = makeHome();
    const unmount = smallDisk(home, "48m");
    let app = null;
    try {
      app = await launchInWorld(world, { home });
      await signIn(app, world);
      await passWelcome(app);
      await untilReadyToChat(app);
      // a welcome-back toast would sit over the send button
      await app.run((done) => done(document.querySelector("[data-vhx-toast=welcome-back] button")?.click()));

      world.gateway.nextStream({ writes: openAiWrites("The first answer, stored as usual.") });
      await ask(app, "A first question");
      await until(
        () => select(app, "SELECT content FROM messages WHERE role = 'assistant'"),
        (r) => r.length === 1 && r[0].content === "The first answer, stored as usual.",
        { what: "the first answer stored" },
      );
      const requestsBefore = chatRequests().length;

      for (const [round, lang] of [
        [1, "en"],
        [2, "nb"],
      ]) {
        if (lang === "nb") await app.click(await app.find("[data-vhx-language]"));
        // everything written so far is in the database file; then 48 KiB are left
        await select(app, "PRAGMA wal_checkpoint(TRUNCATE)");
        const free = fill(dataDir(home), 48 * 1024);
        const { writes, text } = largeAnswerWrites(256 * 1024);
        const stored = text.trim();
        world.gateway.nextStream({ writes });
        await ask(app, `A long answer, round ${round}`);

        // shown whole, marked, and the notice with the reason
        const shown = await until(
          () => assistantBubble(app),
          (b) => b.length === stored.length && b.mark !== null,
          { what: "the whole answer with the not-saved mark", timeoutMs: 60000 },
        );
        assert.equal(shown.head, stored.slice(0, 64));
        assert.equal(shown.tail, stored.slice(-64));
        assert.equal(shown.mark.text, lang === "en" ? "Not saved" : "Ikke lagret");
        // a reader at the end of the answer sees the mark and what stands under it
        await until(
          () => assistantBubble(app),
          (b) => b.detailsInView,
          { what: "the answer's Details toggle under the mark on screen" },
        );
        const said = await until(() => notice(app), Boolean, { what: "the notice" });
        // not a byte more room until the test frees it (what the web engine lets go of is taken
        // up again at once): the retries meanwhile fail without a word
        const freeRest = keepFull(dataDir(home));
        try {
          assert.match(said.reason, /database or disk is full/);
          assert.ok(said.text.startsWith(lang === "en" ? "Not saved" : "Ikke lagret"), said.text);
          await saveScreen(app, `chat-not-saved-${lang}`);
          // past a retry (5 s) the disk is still full: still marked, nothing more stored
          await new Promise((r) => setTimeout(r, 6000));
          assert.notEqual((await assistantBubble(app)).mark, null);
          assert.equal(await wholeAnswers(app, stored), round - 1, "the answer is not stored while the disk is full");
        } finally {
          freeRest();
        }
        free();
        // room again: the kept answer is written on the retry timer, and the mark and notice go
        await until(
          () => wholeAnswers(app, stored),
          (n) => n === round,
          { what: "the answer stored after the space was freed", timeoutMs: 60000 },
        );
        await until(async () => (await assistantBubble(app)).mark === null && (await notice(app)) === null, Boolean, {
          what: "the mark and the notice gone",
        });
      }

      // nothing was sent again; every message is there, and the database is sound
      assert.equal(chatRequests().length, requestsBefore + 2);
      const rows = await select(
        app,
        "SELECT role, length(CAST(content AS BLOB)) AS bytes FROM messages ORDER BY rowid",
      );
      assert.deepEqual(
        rows.map((r) => r.role),
        ["user", "assistant", "user", "assistant", "user", "assistant"],
      );
      assert.ok(rows.every((r) => r.bytes > 0));
      assert.deepEqual(await select(app, "PRAGMA integrity_check"), [{ integrity_check: "ok" }]);
    } finally {
      await app?.quit();
      unmount();
      home.remove();
    }
  });

  const banner = (app) =>
    app.run((done) => {
      const b = document.querySelector("[data-vhx-banner=database]");
      done(
        b
          ? {
              text: b.textContent,
              reason: b.querySelector("[data-vhx-reason]")?.textContent ?? null,
              path: b.querySelector("[data-vhx-path]")?.textContent ?? null,
              button: b.querySelector("button")?.textContent ?? null,
            }
          : null,
      );
    });
  const asideFiles = (home) => readdirSync(dataDir(home)).filter((f) => f.startsWith("vhx-damaged-"));

  test("a damaged database: the banner names it and its file, which stays as it was, until its way out keeps it aside", async () => {
    const home = makeHome();
    let app = null;
    try {
      // a database of an earlier run, everything in its main file
      app = await launch({ home });
      await opened(app);
      await select(app, "PRAGMA wal_checkpoint(TRUNCATE)");
      await app.quit();
      app = null;
      const file = dbFile(home);
      const sound = readFileSync(file);

      const damages = [
        ["cut to half", () => truncateSync(file, Math.floor(sound.length / 2)), /database disk image is malformed/],
        [
          "its header overwritten",
          () => {
            const bytes = Buffer.from(sound);
            bytes.fill(0x78, 0, 100);
            writeFileSync(file, bytes);
          },
          /file is not a database/,
        ],
      ];
      for (const [i, [name, damage, reason]] of damages.entries()) {
        writeFileSync(file, sound);
        for (const journal of ["-wal", "-shm"]) rmSync(file + journal, { force: true });
        damage();
        const damaged = readFileSync(file);
        app = await launch({ home });
        const shown = await until(
          () => banner(app),
          (b) => b?.path != null,
          { what: `the banner for a database ${name}` },
        );
        assert.match(shown.reason, reason);
        assert.equal(shown.path, file);
        assert.ok(shown.text.includes("The local database is damaged and cannot be read"), shown.text);
        // the start went on, under the banner
        await app.waitFor(() => document.querySelector("[data-vhx-screen]") !== null, 20000);
        if (i === 0) {
          await saveScreen(app, "database-damaged-en");
          await app.quit();
          app = null;
          assert.ok(readFileSync(file).equals(damaged), `the file ${name} is left byte for byte`);
          assert.deepEqual(asideFiles(home), []);
          continue;
        }

        // in Norwegian, then the way out
        await app.run((done) =>
          done([...document.querySelectorAll("button")].find((b) => b.textContent === "NO")?.click()),
        );
        const norsk = await until(
          () => banner(app).catch(() => null),
          (b) => b?.path != null && b.button === "Legg den til side og start en ny database",
          { what: "the banner in Norwegian" },
        );
        assert.ok(norsk.text.includes("Den lokale databasen er skadet og kan ikke leses"), norsk.text);
        await saveScreen(app, "database-damaged-nb");
        assert.ok(readFileSync(file).equals(damaged), `the file ${name} is left byte for byte`);

        await app.click(await app.find("[data-vhx-banner=database] button"));
        // the page loads again on a new database
        await until(
          () =>
            app
              .run((done) =>
                done(
                  performance.getEntriesByName("vhx:db-open").length > 0 &&
                    !document.querySelector("[data-vhx-banner=database]"),
                ),
              )
              .catch(() => false),
          Boolean,
          { what: "a new database open, without the banner", timeoutMs: 30000 },
        );
        const kept = asideFiles(home);
        assert.equal(kept.length, 1, kept.join(", "));
        assert.match(kept[0], /^vhx-damaged-\d{8}T\d{6}Z\.db$/);
        assert.ok(readFileSync(join(dataDir(home), kept[0])).equals(damaged), "the kept file is the damaged one");
        assert.deepEqual(await select(app, "PRAGMA integrity_check"), [{ integrity_check: "ok" }]);
        assert.deepEqual(await select(app, "SELECT value FROM settings WHERE key = 'DB_VERSION'"), [
          { value: "1.11.0" },
        ]);
      }
    } finally {
      await app?.quit();
      home.remove();
    }
  });
}
