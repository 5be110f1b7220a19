// Chat answers sent as a user sends them, with no driver attached: the program is started as a user
// starts it (no --automation), the prompts are typed into its window with the X keyboard, and what
// it stored is read from its database file. Every form of the wire, answers of 16 and 64 MiB, and
// three long answers streamed into a conversation of 2,000 messages while keys are typed: the
// program stays up through all of them, every answer ends stored (the 64 MiB one cut with its
// notice), and the program's own process does no script-engine work.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { alive, makeHome, PROGRAM, running, sleep, stopProcess, xdotool } from "./lib/harness.mjs";
import { screenPixels } from "./lib/screen.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  select,
  sql,
  storedMessage,
  until,
  untilReadyToChat,
} from "./lib/world.mjs";
import {
  dripWrites,
  keptOfAnswer,
  largeAnswerWrites,
  longAnswerText,
  openAiWrites,
  wireForms,
} from "./fakes/gatewayStream.mjs";

if (
  await testsInTestNamespace(
    "chat answers typed into the window with no driver attached (inside the test network namespace)",
    import.meta.url,
    { uplink: true },
  )
) {
  const world = await startWorld();
  after(() => world.stop());
  clearKeyring();
  const home = makeHome();

  const LONG = "long-2000";
  const LONG_TITLE = "2000 messages";
  // where the long conversation's row stands in the sidebar, measured while the driver was there
  let longRow = null;

  // Signed in, past the welcome screen and with a conversation of 2,000 messages through the
  // driver; the programs after it are started as a user starts them.
  async function prepare() {
    const first = await launchInWorld(world, { home });
    try {
      await signIn(first, world);
      await passWelcome(first);
      await untilReadyToChat(first);
      // created today and updated last of all, so it heads the sidebar's first group whatever
      // else is written today
      const userId = (await select(first, "SELECT value FROM settings WHERE key = 'USER_ID'"))[0].value;
      const now = Date.now();
      await sql(first, [
        {
          query:
            "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ($1, $2, $3, $4, $5, 0)",
          values: [LONG, LONG_TITLE, new Date(now).toISOString(), "2099-01-01T00:00:00.000Z", userId],
        },
      ]);
      for (let i = 0; i < 2000; i += 200)
        await sql(
          first,
          Array.from({ length: 200 }, (_, k) => storedMessage(i + k, LONG, userId, now - 86_400_000)),
        );
      await passWelcome(first, "/settings");
      await passWelcome(first, "/chat");
      longRow = await until(
        () =>
          first.run((done, title) => {
            const row = [...document.querySelectorAll("[data-testid=conversation-row]")].find(
              (r) => r.textContent.trim() === title,
            );
            const r = row?.getBoundingClientRect();
            done(r ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) } : null);
          }, LONG_TITLE),
        Boolean,
        { what: "the long conversation in the sidebar" },
      );
    } finally {
      await first.quit();
    }
  }

  const database = join(home.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
  const query = (statement) => {
    const r = spawnSync("sqlite3", ["-json", database, statement], { encoding: "utf8", maxBuffer: 1 << 30 });
    return r.status === 0 ? JSON.parse(r.stdout.trim() || "[]") : null;
  };

  // The program started as a user starts it, every process of it recording the script-engine
  // calls it makes (a preloaded library built beside the program); answers once its chat shows
  // its input box.
  async function startAsAUser() {
    const sent = world.requests.length;
    const scriptCalls = mkdtempSync(join(tmpdir(), "vhx-script-calls-"));
    after(() => rmSync(scriptCalls, { recursive: true, force: true }));
    const child = spawn(process.env.VHX_PROGRAM ?? PROGRAM, [], {
      env: {
        ...process.env,
        ...home.env,
        ...world.env,
        LD_PRELOAD: join(dirname(PROGRAM), "libvhx-script-calls.so"),
        VHX_SCRIPT_CALLS_DIR: scriptCalls,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let log = "";
    child.stdout.on("data", (d) => (log += d));
    child.stderr.on("data", (d) => (log += d));
    const app = {
      child,
      // a program that is gone answers nothing more: that ends a wait at once, with its output
      whileRunning: (what, probe) => () => {
        if (!running(child.pid))
          throw new Error(`the program ended (${child.exitCode ?? child.signalCode}) while ${what}`);
        return probe();
      },
      withOutput: (e) => {
        e.message += `\n-- the program is ${alive(child.pid) ? "running" : "gone"}; its output, last lines:\n${log.slice(-6000)}`;
        throw e;
      },
      async stop() {
        if (alive(child.pid)) child.kill("SIGTERM");
        await stopProcess(child.pid);
      },
      // the script-engine calls of each of the program's processes, by process id
      scriptCalls: () =>
        Object.fromEntries(
          readdirSync(scriptCalls).map((pid) => [pid, readFileSync(join(scriptCalls, pid), "utf8").trim().split("\n")]),
        ),
    };
    try {
      app.window = await until(
        app.whileRunning(
          "its window was awaited",
          () => xdotool("search", "--onlyvisible", "--pid", String(child.pid)).out.split("\n")[0],
        ),
        Boolean,
        { what: "the program's window", timeoutMs: 30000 },
      );
      app.geometry = Object.fromEntries(
        xdotool("getwindowgeometry", "--shell", app.window)
          .out.split("\n")
          .map((l) => l.split("="))
          .map(([k, v]) => [k, Number(v)]),
      );
      // the start is done once the chat has had its models and shows its input box: the box's
      // placeholder text draws many shades along the row where the splash draws one
      await until(
        app.whileRunning("the models were awaited", () =>
          world.requests.slice(sent).some((r) => r.path.includes("models")),
        ),
        Boolean,
        { what: "the chat's models", timeoutMs: 30000 },
      );
      const { X, Y, WIDTH, HEIGHT } = app.geometry;
      const shadesInTheBox = () => {
        const { rgb } = screenPixels();
        const shades = new Set();
        for (let x = X + Math.round(WIDTH * 0.3); x < X + WIDTH * 0.55; x++) shades.add(rgb(x, Y + HEIGHT - 90).join());
        return shades.size;
      };
      await until(app.whileRunning("the input box was awaited", shadesInTheBox), (n) => n > 4, {
        what: "the chat's input box on screen",
        timeoutMs: 30000,
      });
    } catch (e) {
      await app.stop().catch(() => undefined);
      app.withOutput(e);
    }
    return app;
  }

  // A prompt typed into the chat's input box (along the bottom of the window) and sent.
  function typePrompt(app, text) {
    xdotool("windowactivate", "--sync", app.window);
    xdotool(
      "mousemove",
      "--window",
      app.window,
      String(Math.round(app.geometry.WIDTH / 2)),
      String(app.geometry.HEIGHT - 90),
    );
    xdotool("click", "1");
    xdotool("type", "--delay", "15", text);
    xdotool("key", "Return");
  }

  test("every form of the wire, answers of 16 and 64 MiB among them, ends stored and the program stays up", async () => {
    await prepare();
    const app = await startAsAUser();
    // the answer of one round as stored (undefined while there is none), read from the file
    const storedAnswer = (round) =>
      query(
        `SELECT content FROM messages WHERE role = 'assistant' AND conv_id <> '${LONG}' ORDER BY rowid LIMIT 1 OFFSET ${round}`,
      )?.[0]?.content ?? null;
    try {
      // every form of the wire, then answers of 16 and 64 MiB (lines of 4,096 characters in writes
      // of 64 KiB), then a short one: the program is still there and answering
      const rounds = [
        ...wireForms(),
        ...[16, 64].map((mib) => {
          const { writes, text } = largeAnswerWrites(mib << 20);
          return [`a ${mib} MiB answer`, writes, keptOfAnswer(text)];
        }),
        ["a short answer after them", openAiWrites("Still here."), "Still here."],
      ];
      for (const [round, [name, writes, expected]] of rounds.entries()) {
        world.gateway.nextStream({ writes });
        typePrompt(app, `Case ${name}`);
        const stored = await until(
          app.whileRunning(`"${name}" was answered`, () => {
            // a long text that is not (yet) the answer is reported by its length only
            const a = storedAnswer(round);
            return typeof a === "string" && a !== expected && a.length > 200 ? { storedLength: a.length } : a;
          }),
          (a) => a === expected,
          { what: `the answer of "${name}" stored`, timeoutMs: 300000, intervalMs: 500 },
        ).catch(app.withOutput);
        assert.equal(stored.length, expected.length, name);
        assert.ok(alive(app.child.pid), `the program is running after "${name}"`);
      }
      assertNoScriptWork(app);
    } finally {
      await app.stop();
    }
  });

  test("three answers of 24,000 characters stream into a conversation of 2,000 messages, keys typed meanwhile", async () => {
    assert.ok(longRow, "the long conversation was prepared");
    const app = await startAsAUser();
    const { X, Y, WIDTH, HEIGHT } = app.geometry;
    // the message list's part of the screen, to tell when another conversation is shown
    const listArea = () => {
      const { rgb } = screenPixels();
      const out = [];
      for (let y = Y + 80; y < Y + HEIGHT - 160; y += 7)
        for (let x = X + Math.round(WIDTH * 0.35); x < X + WIDTH * 0.9; x += 11) out.push(rgb(x, y).join());
      return out.join(";");
    };
    const longCount = () => query(`SELECT count(*) AS n FROM messages WHERE conv_id = '${LONG}'`)?.[0]?.n;
    const lastLongAnswer = () =>
      query(
        `SELECT content FROM messages WHERE conv_id = '${LONG}' AND role = 'assistant' ORDER BY rowid DESC LIMIT 1`,
      )?.[0]?.content ?? null;
    try {
      for (let run = 1; run <= 3; run++) {
        // the conversation opened from the sidebar: its messages take the list's place
        xdotool("windowactivate", "--sync", app.window);
        const before = listArea();
        xdotool("mousemove", "--window", app.window, String(longRow.x), String(longRow.y));
        xdotool("click", "1");
        if (run === 1)
          await until(app.whileRunning("the conversation was opened", listArea), (now) => now !== before, {
            what: "the long conversation on screen",
            timeoutMs: 30000,
          }).catch(app.withOutput);
        // through the list, up and down again, as a reader does
        xdotool("mousemove", "--window", app.window, String(Math.round(WIDTH * 0.6)), String(Math.round(HEIGHT / 2)));
        xdotool("click", "--repeat", "30", "--delay", "15", "4");
        xdotool("click", "--repeat", "60", "--delay", "15", "5");
        const count = longCount();
        const text = longAnswerText(run);
        world.gateway.nextStream({ writes: dripWrites(openAiWrites(text, { pieceLength: 40 }), 10) });
        typePrompt(app, `Question ${run}: a long answer, please`);
        // keys while the answer streams go to the page
        for (let k = 0; k < 10; k++) {
          await sleep(100);
          xdotool("type", "x");
        }
        await until(
          app.whileRunning(`answer ${run} was awaited`, () => [longCount(), lastLongAnswer()]),
          ([n, answer]) => n === count + 2 && answer === text.trim(),
          { what: `answer ${run} stored whole in the long conversation`, timeoutMs: 120000, intervalMs: 500 },
        ).catch(app.withOutput);
        assert.ok(alive(app.child.pid), `the program is running after answer ${run}`);
      }
      assertNoScriptWork(app);
    } finally {
      await app.stop();
    }
  });

  // Through the start's sign-in sequence, the database's load and every answer, the program's own
  // process made no script context and no script value; its web processes, where the page runs,
  // did script work (so the recording itself works).
  function assertNoScriptWork(app) {
    const calls = app.scriptCalls();
    const own = String(app.child.pid);
    assert.deepEqual(calls[own] ?? [], [], "script-engine calls of the program's own process");
    const web = Object.entries(calls).filter(([pid]) => pid !== own);
    assert.ok(
      web.some(([, lines]) => lines.includes("WebKitWebProcess jsc_context_evaluate")),
      `the web processes' calls: ${JSON.stringify(web)}`,
    );
  }
}
