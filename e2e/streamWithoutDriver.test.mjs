// The wire's forms of a chat answer, sent as a user sends them, with no driver attached: the program
// is started as a user starts it (no --automation), the prompts are typed into its window with the
// X keyboard, and what it stored is read from its database file. The program stays up through all
// of them, and every answer is stored whole.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { join } from "node:path";
import { makeHome, PROGRAM, sleep, stopProcess, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  KNOWN_CRASH,
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  secret,
  select,
  until,
} from "./lib/world.mjs";
import { anthropicWrites, floodWrites, openAiWrites, splitWrites } from "./fakes/gatewayStream.mjs";

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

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

  test(
    "every form of the wire, a 1 MB flood included, is stored whole and the program stays up",
    { todo: KNOWN_CRASH },
    async () => {
      // signed in and past the welcome screen through the driver, then started again without it
      const first = await launchInWorld(world, { home });
      try {
        await signIn(first, world);
        await passWelcome(first);
        await until(() => secret(first, "VARN_API_KEY"), Boolean, { what: "the gateway key" });
        await until(
          () => select(first, "SELECT id FROM models"),
          (r) => r.length > 0,
          { what: "the models" },
        );
      } finally {
        await first.quit();
      }

      const database = join(home.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
      const answers = () => {
        const r = spawnSync(
          "sqlite3",
          ["-json", database, "SELECT content FROM messages WHERE role = 'assistant' ORDER BY rowid"],
          { encoding: "utf8", maxBuffer: 64 << 20 },
        );
        return r.status === 0 ? JSON.parse(r.stdout.trim() || "[]").map((row) => row.content) : null;
      };

      const sent = world.requests.length;
      const child = spawn(process.env.VHX_PROGRAM ?? PROGRAM, [], {
        env: { ...process.env, ...home.env, ...world.env },
        stdio: ["ignore", "pipe", "pipe"],
      });
      let log = "";
      child.stdout.on("data", (d) => (log += d));
      child.stderr.on("data", (d) => (log += d));
      try {
        const window = await until(
          () => xdotool("search", "--onlyvisible", "--pid", String(child.pid)).out.split("\n")[0],
          Boolean,
          {
            what: "the program's window",
            timeoutMs: 30000,
          },
        );
        // the chat's input box runs along the bottom of the window, above the status line
        const geometry = Object.fromEntries(
          xdotool("getwindowgeometry", "--shell", window)
            .out.split("\n")
            .map((l) => l.split("="))
            .map(([k, v]) => [k, Number(v)]),
        );
        // the start is done once the chat has asked for its models
        await until(() => world.requests.slice(sent).some((r) => r.path.includes("models")), Boolean, {
          what: "the chat's start",
          timeoutMs: 30000,
        }).catch(() => undefined);
        await sleep(2000);

        const flood = floodWrites(1 << 20, 8192);
        const cases = [
          [
            "CRLF and comments",
            openAiWrites("Line ends of two bytes.", { crlf: true, comments: true }),
            "Line ends of two bytes.",
          ],
          [
            "characters split across writes",
            splitWrites(openAiWrites("café 😀 blåbær", { pieceLength: 2 }), 3),
            "café 😀 blåbær",
          ],
          ["lines after DONE", openAiWrites("Kept.", { afterDone: [" Dropped."] }), "Kept."],
          ["no DONE", openAiWrites("Ends with the body.", { done: false }), "Ends with the body."],
          ["Anthropic deltas", anthropicWrites("Hello from the other style."), "Hello from the other style."],
          ["a 1 MB flood in 8 KB writes", flood.writes, flood.text],
        ];
        for (const [round, [name, writes, expected]] of cases.entries()) {
          world.gateway.nextStream({ writes });
          xdotool("windowactivate", "--sync", window);
          xdotool(
            "mousemove",
            "--window",
            window,
            String(Math.round(geometry.WIDTH / 2)),
            String(geometry.HEIGHT - 90),
          );
          xdotool("click", "1");
          xdotool("type", "--delay", "15", `Case ${name}`);
          xdotool("key", "Return");
          // a program that is gone answers nothing more: that ends the wait at once
          const stillRunning = () => {
            if (!alive(child.pid)) throw new Error(`the program ended while "${name}" was answered`);
            return answers();
          };
          const stored = await until(
            stillRunning,
            (a) => a !== null && a.length === round + 1 && a[round] === expected,
            {
              what: `the answer of "${name}" stored whole`,
              timeoutMs: 180000,
              intervalMs: 500,
            },
          ).catch((e) => {
            e.message += `\n-- the program is ${alive(child.pid) ? "running" : "gone"}; its output, last lines:\n${log.slice(-6000)}`;
            throw e;
          });
          assert.equal(stored[round].length, expected.length, name);
          assert.ok(alive(child.pid), `the program is running after "${name}"`);
        }
      } finally {
        if (alive(child.pid)) child.kill("SIGTERM");
        await stopProcess(child.pid);
      }
    },
  );
}
