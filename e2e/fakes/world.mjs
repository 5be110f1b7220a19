// The test world: one HTTPS server on 127.0.0.1:443 inside the test network namespace
// (scripts/netns-run) that answers for every host the program may reach, routed by the Host
// header: the maker's identity provider and web API, the gateway and the four model providers.
// Tests script it per route, take it down and up, and read its request log. See README.md.
import { createServer } from "node:https";
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, chmodSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { answer, json, parseJson, ROOT } from "./http.mjs";
import { identityProvider } from "./idp.mjs";
import { webApi } from "./webapi.mjs";
import { gateway } from "./gateway.mjs";
import { makeAccount } from "./accounts.mjs";
import { scaled } from "../lib/timeFactor.mjs";

// "PUT /api/me/api-settings", "POST tolmar.example/connect/token", "* /v1/chat/completions",
// or {method, host, path} with path a text or a RegExp. The query never takes part.
export function parseRoute(route) {
  if (typeof route !== "string") return { method: route.method ?? "*", host: route.host ?? null, path: route.path };
  const m = /^(\S+)\s+(\S+)$/.exec(route.trim());
  if (!m) throw new Error(`route "${route}": expected "METHOD /path" or "METHOD host/path"`);
  const [, method, target] = m;
  if (target.startsWith("/")) return { method: method.toUpperCase(), host: null, path: target };
  const slash = target.indexOf("/");
  return {
    method: method.toUpperCase(),
    host: target.slice(0, slash < 0 ? undefined : slash),
    path: slash < 0 ? "/" : target.slice(slash),
  };
}

export function routeMatches(route, req) {
  if (route.method !== "*" && route.method !== req.method) return false;
  if (route.host && route.host !== req.host) return false;
  return route.path instanceof RegExp ? route.path.test(req.path) : route.path === req.path;
}

// the number of each connection, in the order they were made (counted from 1 as requests arrive on them)
const connectionNumbers = new WeakMap();
let connectionCount = 0;
const connectionOf = (socket) => {
  if (!connectionNumbers.has(socket)) connectionNumbers.set(socket, ++connectionCount);
  return connectionNumbers.get(socket);
};

/** One request as the world saw it; the log keeps one per request. */
class Entry {
  constructor(seq, req, body) {
    this.seq = seq;
    this.connection = connectionOf(req.socket); // which connection it came on
    this.at = Date.now();
    this.host = (req.headers.host ?? "").replace(/:\d+$/, "").toLowerCase();
    this.method = req.method;
    const url = new URL(req.url, "https://" + (this.host || "unknown"));
    this.path = url.pathname;
    this.query = Object.fromEntries(url.searchParams);
    this.rawQuery = url.search.slice(1);
    this.headers = {};
    for (let i = 0; i < req.rawHeaders.length; i += 2)
      this.headers[req.rawHeaders[i].toLowerCase()] = req.rawHeaders[i + 1];
    this.body = body;
    this.status = null; // the answer's status once sent
    this.outcome = "open"; // "answered", "dropped", "held", "closed" (the client went away first)
    this.scripted = false;
  }
  get json() {
    return parseJson(this.body);
  }
  get form() {
    return Object.fromEntries(new URLSearchParams(this.body));
  }
  header(name) {
    return this.headers[name.toLowerCase()];
  }
  get route() {
    return `${this.method} ${this.host}${this.path}`;
  }
}

/**
 * Starts the world. Options: expiresIn (seconds of every access token, default 3600),
 * accessTokenLength (characters of an access token, default 64), accounts (a list of account
 * specs for addAccount; one default account when absent), certDir (default VHX_NETNS_DIR),
 * port (default 443).
 */
export async function startWorld(options = {}) {
  const certDir = options.certDir ?? process.env.VHX_NETNS_DIR;
  if (!certDir || !existsSync(join(certDir, "server.crt")))
    throw new Error("startWorld: run inside scripts/netns-run (VHX_NETNS_DIR holds the test certificates)");
  const port = options.port ?? 443;
  const dir = mkdtempSync(join(tmpdir(), "vhx-world-"));
  const routes = [];
  const scripts = [];
  const held = new Set();
  const sockets = new Set();
  let seq = 0;

  const world = {
    dir,
    requests: [],
    /** Every change a write applied: {sub, method, path, body, idempotencyKey, at, change}. */
    applied: [],
    /** The accounts by subject; `account` is the first, who signs in unless a consent names another. */
    accounts: new Map(),
    account: null,
    /** Adds an account (see makeAccount in accounts.mjs) and answers it. */
    addAccount(spec) {
      const a = makeAccount(spec);
      world.accounts.set(a.sub, a);
      world.account ??= a;
      return a;
    },

    /** Scripts the answers of one route; see README.md. Returns the script (count, remove(), release()). */
    script(route, spec = {}) {
      const s = {
        route: parseRoute(route),
        spec,
        left: spec.times ?? Infinity,
        count: 0,
        remove: () => {
          const i = scripts.indexOf(s);
          if (i >= 0) scripts.splice(i, 1);
        },
        release: () => world.release(s),
      };
      scripts.push(s);
      return s;
    },
    /** Removes every script. */
    clearScripts() {
      scripts.length = 0;
    },
    /** Sends the held answers (of one script, or all). */
    release(script) {
      for (const h of [...held]) if (!script || h.script === script) h.release();
    },
    get heldCount() {
      return held.size;
    },

    /** The log entries of a route (see parseRoute), optionally filtered. */
    find(route, filter = () => true) {
      const r = parseRoute(route);
      return world.requests.filter((e) => routeMatches(r, e) && filter(e));
    },
    /** Waits until the log holds `count` entries of the route; answers them. */
    async waitFor(route, { count = 1, timeoutMs: unscaled = 15000, filter } = {}) {
      const timeoutMs = scaled(unscaled);
      const until = Date.now() + timeoutMs;
      for (;;) {
        const found = world.find(route, filter);
        if (found.length >= count) return found;
        if (Date.now() > until)
          throw new Error(
            `the world saw ${found.length} of ${count} "${typeof route === "string" ? route : JSON.stringify(route)}" requests in ${timeoutMs} ms`,
          );
        await sleep(50);
      }
    },

    /** Nothing listens any more and every open connection is cut: requests fail to connect. */
    async down() {
      if (!server.listening) return;
      const closed = new Promise((res) => server.close(res));
      for (const s of sockets) s.destroy();
      await closed;
    },
    async up() {
      if (server.listening) return;
      await new Promise((res, rej) => {
        server.once("error", rej);
        server.listen(port, "127.0.0.1", () => {
          server.off("error", rej);
          res();
        });
      });
    },
    get isUp() {
      return server.listening;
    },
    async stop() {
      await world.down();
      rmSync(dir, { recursive: true, force: true });
    },

    /** Environment for the program: the stand-in browser first on PATH. */
    env: {},
    /** What the stand-in browser was asked to open, oldest first: {url, at, outcome, ...}. */
    opened() {
      const file = join(dir, "browser.log");
      if (!existsSync(file)) return [];
      return readFileSync(file, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l));
    },
  };

  for (const spec of options.accounts ?? [{}]) world.addAccount(spec);
  identityProvider(world, routes, options);
  webApi(world, routes, options);
  gateway(world, routes, options);

  // the stand-in browser: an xdg-open that the program finds first on its PATH
  const bin = join(dir, "bin");
  mkdirSync(bin);
  writeFileSync(
    join(bin, "xdg-open"),
    `#!/bin/sh\nexec "${process.execPath}" "${join(ROOT, "e2e", "fakes", "browser.mjs")}" "$@"\n`,
  );
  chmodSync(join(bin, "xdg-open"), 0o755);
  world.env = {
    PATH: `${bin}:${process.env.PATH}`,
    VHX_WORLD_BROWSER_LOG: join(dir, "browser.log"),
    VHX_WORLD_CA: join(certDir, "ca.crt"),
  };

  const send = (res, entry, a) => {
    if (res.destroyed || res.writableEnded) return;
    entry.status = a.status;
    entry.answerHeaders = a.headers;
    entry.answerBody = typeof a.body === "string" ? a.body : "";
    entry.outcome = "answered";
    if (a.stream) return a.stream(res);
    res.writeHead(a.status, a.headers);
    res.end(a.body ?? "");
  };

  const handle = async (req, res, body) => {
    const entry = new Entry(++seq, req, body);
    world.requests.push(entry);
    res.on("close", () => {
      if (entry.outcome === "open" || entry.outcome === "held") entry.outcome = "closed";
    });

    const script = scripts.find(
      (s) => s.left > 0 && routeMatches(s.route, entry) && (!s.spec.when || s.spec.when(entry)),
    );
    let extra = {};
    if (script) {
      script.left--;
      script.count++;
      entry.scripted = true;
      const spec = script.spec;
      if (spec.delayMs) await sleep(spec.delayMs);
      if (spec.drop) {
        entry.outcome = "dropped";
        req.socket.destroy();
        return;
      }
      extra = spec.headers ?? {};
      if (spec.status !== undefined) {
        const a = answer(spec.status, spec.body ?? "", extra);
        if (spec.hold) return hold(res, entry, script, a);
        return send(res, entry, a);
      }
    }

    let a;
    try {
      a = await dispatch(entry);
    } catch (e) {
      a = json(500, { error: "world_error", message: String(e?.stack ?? e) });
    }
    a.headers = { ...a.headers, ...extra };
    if (script?.spec.hold) return hold(res, entry, script, a);
    send(res, entry, a);
  };

  const hold = (res, entry, script, a) => {
    entry.outcome = "held";
    const h = {
      script,
      release: () => {
        held.delete(h);
        send(res, entry, a);
      },
    };
    held.add(h);
    res.on("close", () => held.delete(h));
  };

  const dispatch = async (entry) => {
    const candidates = routes.filter(
      (r) => r.hosts.has(entry.host) && (r.path instanceof RegExp ? r.path.test(entry.path) : r.path === entry.path),
    );
    if (candidates.length === 0)
      return json(404, { error: "not_found", message: `no route ${entry.host}${entry.path}` });
    const route = candidates.find((r) => r.method === entry.method);
    if (!route)
      return json(405, { error: "method_not_allowed" }, { Allow: candidates.map((r) => r.method).join(", ") });
    const match = route.path instanceof RegExp ? route.path.exec(entry.path) : null;
    return route.handle(entry, match);
  };

  const server = createServer(
    { cert: readFileSync(join(certDir, "server.crt")), key: readFileSync(join(certDir, "server.key")) },
    (req, res) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => void handle(req, res, Buffer.concat(chunks).toString("utf8")));
    },
  );
  server.keepAliveTimeout = 5000;
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  server.on("secureConnection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  server.on("tlsClientError", () => {});
  await world.up();
  return world;
}
