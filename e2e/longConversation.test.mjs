// A long answer streamed into a long conversation, as a user meets it: 2,000 stored messages in one
// conversation, opened, scrolled through, typed into, and an answer of 24,000 characters dripping
// in at 40 characters every 10 ms, three times in a row. The program stays up, every answer is
// shown whole and stored whole. Then the page's web process is killed: the window comes back on
// its own, says so, and nothing stored is lost.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import { spawnSync } from "node:child_process";
import assert from "node:assert/strict";
import { join } from "node:path";
import { alive, makeHome, sleep } from "./lib/harness.mjs";
import { saveDesktopScreen } from "./lib/screen.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  select,
  sql,
  until,
  untilReadyToChat,
  chatIdle,
  storedMessage,
} from "./lib/world.mjs";
import { openAiWrites, dripWrites, longAnswerText } from "./fakes/gatewayStream.mjs";

// a slow machine may be given more time, never less
const TIME = Math.max(1, Number(process.env.VHX_TEST_TIME_FACTOR) || 1);
const ms = (n) => n * TIME;

const CONVERSATION = "long-2000";
const TITLE = "2000 messages";

// The page's web processes: the program's WebKitWebProcess children.
function webProcesses(pid) {
  const r = spawnSync("pgrep", ["-P", String(pid), "-f", "WebKitWebProcess"], { encoding: "utf8" });
  return (r.stdout || "").split("\n").filter(Boolean).map(Number);
}

if (
  await testsInTestNamespace("a long conversation end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  after(() => world.stop());
  clearKeyring();

  const app = await launchInWorld(world, { home: makeHome() });
  after(() => app.quit());
  const pid = app.pid();

  const messageCount = async () =>
    (await select(app, "SELECT count(*) AS n FROM messages WHERE conv_id = $1", [CONVERSATION]))[0].n;
  const lastAnswer = async () =>
    (
      await select(
        app,
        "SELECT content FROM messages WHERE conv_id = $1 AND role = 'assistant' ORDER BY rowid DESC LIMIT 1",
        [CONVERSATION],
      )
    )[0]?.content ?? "";
  // the newest answer as a reader sees it at the bottom of the list (which draws only the
  // messages near the visible part)
  const shownAnswer = () =>
    app.run((done) => {
      const list = document.querySelector('[data-testid="message-list"]');
      list.scrollTop = list.scrollHeight;
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const last = [...list.querySelectorAll('[data-role="assistant"]')].at(-1);
          done(last?.querySelector('[data-testid="message-content"]')?.textContent ?? "");
        }),
      );
    });
  const idle = () => chatIdle(app);
  const openConversation = () =>
    until(
      () =>
        app.run((done, title) => {
          const row = [...document.querySelectorAll("[data-testid=conversation-row]")].find(
            (r) => r.textContent.trim() === title,
          );
          row?.click();
          done(Boolean(row) && document.querySelectorAll('[data-testid="message-list"] [data-role]').length > 0);
        }, TITLE),
      Boolean,
      { what: `the conversation "${TITLE}" with its messages`, timeoutMs: ms(30000) },
    );

  // on a failure, the end of the program's own output says why (a crash prints there)
  const withLog = (body) => async () => {
    try {
      await body();
    } catch (e) {
      console.error(`-- the program's output, last lines:\n${app.log().slice(-6000)}`);
      throw e;
    }
  };

  test(
    "three answers of 24,000 characters stream into a conversation of 2,000 messages",
    withLog(async () => {
      await signIn(app, world);
      await passWelcome(app);
      await untilReadyToChat(app, { keyMs: ms(30000), modelsMs: ms(15000) });
      const userId = (await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'"))[0].value;
      const at = Date.now() - 86_400_000;
      await sql(app, [
        {
          query:
            "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ($1, $2, $3, $3, $4, 0)",
          values: [CONVERSATION, TITLE, new Date(at).toISOString(), userId],
        },
      ]);
      for (let i = 0; i < 2000; i += 200)
        await sql(
          app,
          Array.from({ length: 200 }, (_, k) => storedMessage(i + k, CONVERSATION, userId, at)),
        );
      // the chat reads its conversations afresh
      await passWelcome(app, "/settings");
      await passWelcome(app, "/chat");

      for (let run = 1; run <= 3; run++) {
        await openConversation();
        // through the list to the top and back, as a reader does
        for (const to of ["top", "middle", "bottom"])
          await app.run((done, to) => {
            const list = document.querySelector('[data-testid="message-list"]');
            list.scrollTop = to === "top" ? 0 : to === "middle" ? list.scrollHeight / 2 : list.scrollHeight;
            requestAnimationFrame(() => done(true));
          }, to);
        const before = await messageCount();
        const text = longAnswerText(run);
        world.gateway.nextStream({ writes: dripWrites(openAiWrites(text, { pieceLength: 40 }), 10) });
        const box = await app.find('[data-testid="chat-input"]');
        await app.type(box, `Question ${run}: a long answer, please`);
        await app.type(box, "\uE007");
        // keys while the answer streams go to the page
        for (let k = 0; k < 10; k++) {
          await sleep(100);
          await app.keys("x");
        }
        await until(async () => (await idle()) && (await lastAnswer()) === text.trim(), Boolean, {
          what: `answer ${run} stored whole`,
          timeoutMs: ms(120000),
        });
        assert.ok(alive(pid), `the program is running after answer ${run}`);
        assert.equal(await messageCount(), before + 2, "the question and the answer are stored");
        const shown = await until(shownAnswer, (t) => t.replace(/\s+/g, "") === text.replace(/\s+/g, ""), {
          what: `answer ${run} shown whole`,
          timeoutMs: ms(30000),
        });
        assert.ok(shown.includes(`Run ${run} line 299`));
      }
    }),
  );

  // The driver ends its session once the page's web process is gone, so from here on the program
  // is watched from outside: its output, the screen and the database file.
  test(
    "a lost web process: the window loads again, says so, and the stored conversation is whole",
    withLog(async () => {
      const stored = await messageCount();
      assert.ok(stored >= 2000);
      const database = join(app.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
      const storedInFile = () =>
        Number(
          spawnSync("sqlite3", [database, `SELECT count(*) FROM messages WHERE conv_id = '${CONVERSATION}'`], {
            encoding: "utf8",
          }).stdout.trim(),
        );
      assert.equal(storedInFile(), stored);
      const count = (pattern) =>
        app
          .log()
          .split("\n")
          .filter((l) => pattern.test(l)).length;
      const RELOADED = /\[shell\] the web process of the window `main` ended: .*; reloading the view$/;
      const CAME_BACK = /\[App\] this page was loaded again after the window's web process was lost/;
      const PROFILE = /\[auth\] fetchProfile \/api\/me keys/;
      const killWebProcesses = () => {
        const victims = webProcesses(pid);
        assert.ok(victims.length > 0, "the program has a web process");
        for (const v of victims) process.kill(v, "SIGKILL");
        return victims;
      };

      async function loseAndComeBack(lang) {
        const before = [count(RELOADED), count(CAME_BACK), count(PROFILE)];
        const victims = killWebProcesses();
        await until(
          () => count(RELOADED),
          (n) => n === before[0] + 1,
          {
            what: "the reload in the log",
            timeoutMs: ms(15000),
          },
        );
        // the page starts again, with a bridge that says it was restarted, and reads the profile
        await until(
          () => count(CAME_BACK),
          (n) => n === before[1] + 1,
          {
            what: "the restarted page",
            timeoutMs: ms(30000),
          },
        );
        await until(
          () => count(PROFILE),
          (n) => n > before[2],
          { what: "the profile", timeoutMs: ms(30000) },
        );
        assert.ok(alive(pid), "the program is running");
        assert.ok(!webProcesses(pid).some((p) => victims.includes(p)), "the killed processes are gone");
        assert.ok(webProcesses(pid).length > 0, "the view has a new web process");
        assert.equal(storedInFile(), stored, "what was stored is there");
        await sleep(ms(2000));
        saveDesktopScreen(`view-restarted.${lang}`);
      }

      await loseAndComeBack("en");
      // the next loss after the quiet minute is answered the same way; the profile now says Norwegian
      world.account.preferredCulture = "nb-NO";
      await sleep(ms(61000));
      await loseAndComeBack("nb");

      // lost again within the minute: no second reload, and the program stays up
      const reloads = count(RELOADED);
      killWebProcesses();
      await until(
        () => count(/\[shell\] the web process of the window `main` ended: .*so it stays as it is$/),
        (n) => n === 1,
        { what: "the refusal to reload in the log", timeoutMs: ms(15000) },
      );
      await sleep(ms(2000));
      assert.equal(count(RELOADED), reloads);
      assert.ok(alive(pid), "the program is running");
      assert.equal(storedInFile(), stored);
    }),
  );
}
