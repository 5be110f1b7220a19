// Answers of many megabytes in the real program, signed in through the test world: answers of 16,
// 64 and 20 MiB are stored (the longer ones cut at the 16 Mi characters the chat keeps, with the
// notice in the window's language), their end is on screen, and the chat answers on. A file of
// its own: typing such answers at a pace that keeps the window answering input takes minutes.
// Outside the test network namespace this file starts itself again inside it.
import { test } from "node:test";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import assert from "node:assert/strict";
import { makeHome, saveScreen } from "./lib/harness.mjs";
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
  shownEnd,
} from "./lib/world.mjs";
import { keptOfAnswer, largeAnswerWrites, openAiWrites } from "./fakes/gatewayStream.mjs";

if (
  await testsInTestNamespace(
    "answers of many megabytes end to end (inside the test network namespace)",
    import.meta.url,
    {
      uplink: true,
    },
  )
) {
  const world = await startWorldForTests();

  async function signedIn() {
    const app = await launchInWorld(world, { home: makeHome() });
    await signIn(app, world);
    await passWelcome(app);
    await untilReadyToChat(app);
    return app;
  }

  // Types the prompt and presses Enter; answers the stored answer once the bar is idle.
  async function ask(app, prompt, { timeoutMs = 30000 } = {}) {
    const count = async () => (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'assistant'"))[0].n;
    const before = await count();
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, prompt);
    await app.type(box, "\uE007");
    await until(async () => (await count()) === before + 1 && (await chatIdle(app)), Boolean, {
      what: `the answer to "${prompt}"`,
      timeoutMs,
    });
    await until(
      async () =>
        (await select(app, "SELECT content FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1"))[0],
      (r) => r?.content !== "",
      { what: "the stored answer" },
    );
    return (await select(app, "SELECT content FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1"))[0];
  }

  test("answers of 16 and 64 MiB end stored, the longer one cut with its notice, and the chat answers on", async () => {
    const app = await signedIn();
    // the window's language goes to the account: the tests after this one find it as it was
    const culture = world.account.preferredCulture;
    // While the page draws a long answer it may not answer the driver within the driver's 30 s,
    // so the stored answer is read from the database file, and a wait on the page takes such a
    // time-out as "not yet".
    const file = join(app.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
    const fromFile = (statement) =>
      JSON.parse(
        spawnSync("sqlite3", ["-json", file, statement], { encoding: "utf8", maxBuffer: 1 << 30 }).stdout.trim() ||
          "[]",
      );
    const patient = (probe) => () =>
      probe().catch((e) => {
        if (/script timeout/.test(String(e?.message ?? e))) return null;
        throw e;
      });
    const LAST = "SELECT content FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1";
    const COUNT =
      "SELECT count(*) AS n, (SELECT length(CAST(content AS BLOB)) FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1) AS bytes FROM messages WHERE role = 'assistant'";
    try {
      // 16 and 64 MiB in English, then 20 MiB once the window speaks Norwegian
      for (const [mib, lang, notice] of [
        [16, "en", null],
        [64, "en", "The answer was cut here"],
        [20, "nb", "Svaret ble kuttet her"],
      ]) {
        if (lang === "nb") await app.click(await app.find("[data-vhx-language]"));
        const { writes, text } = largeAnswerWrites(mib << 20);
        const expected = keptOfAnswer(text, lang);
        world.gateway.nextStream({ writes });
        const before = fromFile(COUNT)[0].n;
        const box = await app.find('[data-testid="chat-input"]');
        await app.type(box, `A ${mib} MiB answer`);
        await app.type(box, "\uE007");
        await until(
          () => fromFile(COUNT)[0],
          (r) => r.n === before + 1 && r.bytes === Buffer.byteLength(expected),
          { what: `the ${mib} MiB answer stored`, timeoutMs: 240000, intervalMs: 500 },
        );
        assert.ok(fromFile(LAST)[0].content === expected, `the ${mib} MiB answer as stored`);
        await until(
          patient(() => chatIdle(app)),
          Boolean,
          { what: "the input bar idle", timeoutMs: 120000 },
        );
        if (!notice) continue;
        // the end of the cut answer, with its notice, as the list shows it
        await until(
          patient(() => shownEnd(app)),
          (end) => typeof end === "string" && end.includes(notice),
          { what: `the notice at the end of the ${mib} MiB answer on screen`, timeoutMs: 120000 },
        );
        await saveScreen(app, `chat-answer-cut-${lang}`);
      }
      world.gateway.nextStream({ writes: openAiWrites("Still here.") });
      assert.equal((await ask(app, "And a short one", { timeoutMs: 60000 })).content, "Still here.");
    } finally {
      world.account.preferredCulture = culture;
      await app.quit();
    }
  });
}
