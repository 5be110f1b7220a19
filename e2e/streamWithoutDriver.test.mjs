// The wire's forms of a chat answer, sent as a user sends them, with no driver attached: the program
// is started as a user starts it (no --automation), the prompts are typed into its window with the
// X keyboard, and what it stored is read from its database file. The program stays up through all
// of them, and every answer is stored whole.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { join } from "node:path";
import { alive, makeHome, PROGRAM, running, stopProcess, xdotool } from "./lib/harness.mjs";
import { screenPixels } from "./lib/screen.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, secret, select, until } from "./lib/world.mjs";
import { wireForms } from "./fakes/gatewayStream.mjs";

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

  test("every form of the wire, a 1 MB flood included, is stored whole and the program stays up", async () => {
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
    // a program that is gone answers nothing more: that ends a wait at once, with its output
    const whileRunning = (what, probe) => () => {
      if (!running(child.pid))
        throw new Error(`the program ended (${child.exitCode ?? child.signalCode}) while ${what}`);
      return probe();
    };
    const withOutput = (e) => {
      e.message += `\n-- the program is ${alive(child.pid) ? "running" : "gone"}; its output, last lines:\n${log.slice(-6000)}`;
      throw e;
    };
    try {
      const window = await until(
        whileRunning(
          "its window was awaited",
          () => xdotool("search", "--onlyvisible", "--pid", String(child.pid)).out.split("\n")[0],
        ),
        Boolean,
        {
          what: "the program's window",
          timeoutMs: 30000,
        },
      ).catch(withOutput);
      // the chat's input box runs along the bottom of the window, above the status line
      const geometry = Object.fromEntries(
        xdotool("getwindowgeometry", "--shell", window)
          .out.split("\n")
          .map((l) => l.split("="))
          .map(([k, v]) => [k, Number(v)]),
      );
      // the start is done once the chat has had its models and shows its input box: the box's
      // placeholder text draws many shades along the row where the splash draws one
      await until(
        whileRunning("the models were awaited", () =>
          world.requests.slice(sent).some((r) => r.path.includes("models")),
        ),
        Boolean,
        { what: "the chat's models", timeoutMs: 30000 },
      ).catch(withOutput);
      const row = geometry.Y + geometry.HEIGHT - 90;
      const shadesInTheBox = () => {
        const { rgb } = screenPixels();
        const shades = new Set();
        for (let x = geometry.X + Math.round(geometry.WIDTH * 0.3); x < geometry.X + geometry.WIDTH * 0.55; x++)
          shades.add(rgb(x, row).join());
        return shades.size;
      };
      await until(whileRunning("the input box was awaited", shadesInTheBox), (n) => n > 4, {
        what: "the chat's input box on screen",
        timeoutMs: 30000,
      }).catch(withOutput);

      for (const [round, [name, writes, expected]] of wireForms().entries()) {
        world.gateway.nextStream({ writes });
        xdotool("windowactivate", "--sync", window);
        xdotool("mousemove", "--window", window, String(Math.round(geometry.WIDTH / 2)), String(geometry.HEIGHT - 90));
        xdotool("click", "1");
        xdotool("type", "--delay", "15", `Case ${name}`);
        xdotool("key", "Return");
        const stored = await until(
          whileRunning(`"${name}" was answered`, answers),
          (a) => a !== null && a.length === round + 1 && a[round] === expected,
          {
            what: `the answer of "${name}" stored whole`,
            timeoutMs: 180000,
            intervalMs: 500,
          },
        ).catch(withOutput);
        assert.equal(stored[round].length, expected.length, name);
        assert.ok(alive(child.pid), `the program is running after "${name}"`);
      }
    } finally {
      if (alive(child.pid)) child.kill("SIGTERM");
      await stopProcess(child.pid);
    }
  });
}
