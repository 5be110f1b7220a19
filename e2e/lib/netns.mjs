// The test network namespace for end-to-end runs that reach the API hosts: inside it (see
// scripts/netns-run) the real host names resolve to loopback, where build/vhx_test_server
// answers with a test CA that the namespace's system trust store holds.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { lookup } from "node:dns/promises";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { ROOT, exited, scaled } from "./harness.mjs";

export async function inTestNamespace() {
  if (!process.env.VHX_NETNS_DIR) return false;
  try {
    const { address } = await lookup("vhx-netns.test", { family: 4 });
    return address === "127.0.0.1";
  } catch {
    return false;
  }
}

// A file's whole run inside the namespace ends within this budget: whatever is still running
// then (a program the driver waits on for ever, say) is killed and the run reported as failed.
export const FILE_BUDGET_MS = scaled(600000);

// Runs `node <args>` inside the namespace with a desktop session of its own; resolves with
// {code, output}. With `uplink` the namespace has a default route (see scripts/netns-run), so
// the desktop's network monitor and the web view's navigator.onLine report a network. Past
// `budgetMs` (FILE_BUDGET_MS unless given; Infinity for none) every process of the run is killed.
export function runInTestNamespace(args, { uplink = false, budgetMs = FILE_BUDGET_MS } = {}) {
  const env = { ...process.env };
  // NODE_TEST_CONTEXT would make a nested `node --test` skip its files and end with 0
  for (const name of ["VHX_IN_DESKTOP", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NODE_TEST_CONTEXT"]) delete env[name];
  const child = spawn(
    join(ROOT, "scripts", "netns-run"),
    [...(uplink ? ["--uplink"] : []), join(ROOT, "scripts", "with-desktop"), process.execPath, ...args],
    { env, stdio: ["ignore", "pipe", "pipe"], detached: true },
  );
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  let overran = false;
  const timer = Number.isFinite(budgetMs)
    ? setTimeout(() => {
        overran = true;
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {
          /* already gone */
        }
      }, budgetMs)
    : null;
  // the output is read to its end, unless a process left behind keeps the pipes open
  const closed = new Promise((res) => child.on("close", res));
  return new Promise((res) =>
    child.on("exit", async (code) => {
      clearTimeout(timer);
      await Promise.race([closed, new Promise((r) => setTimeout(r, 2000))]);
      if (overran) output += `\n# the run overran its budget of ${budgetMs / 1000} s and was killed\n`;
      res({ code: overran ? 1 : code, output });
    }),
  );
}

// For a benchmark script that needs the namespace: outside it, runs the script at `fileUrl` (its
// import.meta.url) again inside, prints its output without the desktop session's noise and ends
// the process with its status; inside, answers and the script goes on to its figures.
export async function benchInTestNamespace(fileUrl, { uplink = false } = {}) {
  if (await inTestNamespace()) return;
  const { code, output } = await runInTestNamespace([fileURLToPath(fileUrl)], { uplink, budgetMs: Infinity });
  process.stdout.write(
    output
      .split("\n")
      .filter((l) => !/dbus-daemon|SpiRegistry|X connection|CONSOLE/.test(l))
      .join("\n"),
  );
  process.exit(code ?? 1);
}

// For a test file whose tests need the namespace: inside it, answers true and the file goes on to
// its tests. Outside, answers false after adding one test, named `title`, that runs the file at
// `fileUrl` (its import.meta.url) again inside the namespace and passes when all its tests pass
// (a test marked todo runs and reports, and does not fail it).
// Options: uplink (see runInTestNamespace).
export async function testsInTestNamespace(title, fileUrl, { uplink = false } = {}) {
  if (await inTestNamespace()) return true;
  test(title, async (t) => {
    // VHX_E2E_NAME (a regular expression) runs only the tests of the file whose names match it.
    // Each test has the runner's time-out, and the file as a whole its budget (FILE_BUDGET_MS), a
    // minute inside that of scripts/e2e, so a hang is reported from inside.
    const only = process.env.VHX_E2E_NAME ? [`--test-name-pattern=${process.env.VHX_E2E_NAME}`] : [];
    const { code, output } = await runInTestNamespace(
      [
        "--test",
        "--test-reporter=tap",
        "--test-concurrency=1",
        `--test-timeout=${scaled(300000)}`,
        ...only,
        fileURLToPath(fileUrl),
      ],
      { uplink },
    );
    // a known fault that met its run says so here, where a passing file shows nothing else
    // with its report (the error, the program's last lines), up to the report's end
    const lines = output.split("\n");
    for (const [i, line] of lines.entries()) {
      if (!/^\s*not ok .* # TODO/.test(line)) continue;
      t.diagnostic(line.trim());
      const indent = line.match(/^\s*/)[0];
      for (const more of lines.slice(i + 1, i + 120)) {
        if (more === `${indent}  ...`) break;
        t.diagnostic(more);
      }
    }
    assert.equal(code, 0, output);
    // how many of the file's own tests ran, passed and were skipped
    for (const line of lines)
      if (/^# (tests|pass|fail|skipped|todo) \d+$/.test(line)) t.diagnostic("inside: " + line.slice(2));
    // some test ran: passed, or run as a known fault (todo), whose report stands in the output
    assert.match(output, /^# (pass|todo) [1-9]/m, output);
  });
  return false;
}

// Starts the scripted TLS server on 127.0.0.1:443; resolves once it listens. stop() ends it by
// closing its input.
export async function startTestServer() {
  const child = spawn(join(ROOT, "build", "vhx_test_server"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  await new Promise((res, rej) => {
    child.once("exit", (code) => rej(new Error(`vhx_test_server ended with ${code}`)));
    lines.on("line", (l) => l === "listening" && res());
  });
  return {
    stop: () =>
      new Promise((res) => {
        exited(child).then(res);
        child.stdin.end();
      }),
  };
}

// Points the web-font host names at 127.0.0.1:443, where a listener accepts connections and
// never answers. Resolves with {connections(), close()}; close() also restores the hosts file.
// The web engine resolves names only while the machine has an address besides loopback's (as
// a machine on a network does), so one is added to the loopback device meanwhile.
export async function blackHoleFontHosts() {
  const { readFileSync, writeFileSync } = await import("node:fs");
  const { createServer } = await import("node:net");
  const { execFileSync } = await import("node:child_process");
  const extra = "10.203.0.1/32";
  execFileSync("ip", ["addr", "add", extra, "dev", "lo"]);
  const build = JSON.parse(readFileSync(join(ROOT, "native", "config", "build.json"), "utf8"));
  const names = [build.fontStylesheetOrigin, build.fontFileOrigin].map((o) => new URL(o).hostname);
  const hostsFile = "/etc/hosts";
  const before = readFileSync(hostsFile, "utf8");
  writeFileSync(hostsFile, `${before}127.0.0.1 ${names.join(" ")}\n`);
  const sockets = new Set();
  let count = 0;
  const server = createServer((s) => {
    count++;
    sockets.add(s);
    s.on("error", () => {});
    s.on("close", () => sockets.delete(s));
  });
  await new Promise((res, rej) => server.once("error", rej).listen(443, "127.0.0.1", res));
  return {
    connections: () => count,
    close: () =>
      new Promise((res) => {
        writeFileSync(hostsFile, before);
        execFileSync("ip", ["addr", "del", extra, "dev", "lo"]);
        for (const s of sockets) s.destroy();
        server.close(() => res());
      }),
  };
}
