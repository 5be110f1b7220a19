// The desktop's notification service as a stand-in on the session bus: python3-dbusmock's
// notification daemon owns org.freedesktop.Notifications and writes every call to a log, which
// `notifies()` reads back as the Notify calls made so far.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { exited } from "../lib/harness.mjs";

const NAME = "org.freedesktop.Notifications";
const PATH = "/org/freedesktop/Notifications";
// the system's Python, where the Debian package installs dbusmock
const PYTHON = "/usr/bin/python3";

const owned = () =>
  spawnSync("gdbus", ["introspect", "--session", "--dest", NAME, "--object-path", PATH], { stdio: "ignore" }).status ===
  0;

/** Starts the stand-in; answers { notifies(), stop() }. Needs the session bus of scripts/with-desktop. */
export async function startNotificationDaemon() {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error("no session bus: run under scripts/with-desktop");
  if (owned()) throw new Error(`${NAME} is already owned on this session bus`);
  const dir = mkdtempSync(join(tmpdir(), "vhx-notify-"));
  const log = join(dir, "calls.log");
  const daemon = spawn(PYTHON, ["-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", log], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  daemon.stderr.on("data", (d) => (stderr += d));
  for (let i = 0; i < 100 && !owned(); i++) {
    if (daemon.exitCode !== null) break;
    await sleep(100);
  }
  if (!owned()) {
    daemon.kill();
    rmSync(dir, { recursive: true, force: true });
    throw new Error("the notification stand-in did not start: " + stderr);
  }
  return {
    /** The Notify calls so far: app name, summary and body. */
    notifies() {
      let text = "";
      try {
        text = readFileSync(log, "utf8");
      } catch {
        return [];
      }
      return text
        .split("\n")
        .filter((l) => /^\S+ Notify /.test(l))
        .map((l) => {
          const quoted = [...l.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
          return { app: quoted[0], summary: quoted[2], body: quoted[3] };
        });
    },
    async stop() {
      daemon.kill();
      await exited(daemon);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
