// A public web site for the program's public fetch (`fetch_public_url`): docs.vhx.test on the
// documentation address 203.0.113.10 (RFC 5737), which the command's guard lets through where it
// refuses loopback. The namespace's hosts file names it (scripts/netns-run); the address is put
// on the loopback device while the site runs, and its certificate is the world's.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";

export const WEB_HOST = "docs.vhx.test";
export const WEB_HOST_ADDRESS = "203.0.113.10";

/**
 * Starts the site. `pages` maps a path to {status (200), headers, body}; other paths answer 404.
 * Answers {origin, pages, requests ({method, path, headers}), url(path), stop()}.
 */
export async function startWebHost({ certDir = process.env.VHX_NETNS_DIR, pages = {} } = {}) {
  if (!certDir || !existsSync(join(certDir, "server.crt")))
    throw new Error("startWebHost: run inside scripts/netns-run (VHX_NETNS_DIR holds the test certificates)");
  execFileSync("ip", ["addr", "add", `${WEB_HOST_ADDRESS}/32`, "dev", "lo"]);
  const site = {
    origin: `https://${WEB_HOST}`,
    pages: new Map(Object.entries(pages)),
    requests: [],
    url: (path) => `https://${WEB_HOST}${path}`,
    stop: null,
  };
  const server = createServer(
    { cert: readFileSync(join(certDir, "server.crt")), key: readFileSync(join(certDir, "server.key")) },
    (req, res) => {
      const path = new URL(req.url, site.origin).pathname;
      site.requests.push({ method: req.method, path, headers: { ...req.headers } });
      const page = site.pages.get(path) ?? {
        status: 404,
        headers: { "content-type": "text/plain" },
        body: "Not found",
      };
      const body = Buffer.isBuffer(page.body) ? page.body : Buffer.from(page.body ?? "", "utf8");
      res.writeHead(page.status ?? 200, { ...(page.headers ?? {}), "content-length": body.length });
      res.end(body);
    },
  );
  const sockets = new Set();
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  try {
    await new Promise((res, rej) => server.once("error", rej).listen(443, WEB_HOST_ADDRESS, res));
  } catch (e) {
    execFileSync("ip", ["addr", "del", `${WEB_HOST_ADDRESS}/32`, "dev", "lo"]);
    throw e;
  }
  site.stop = () =>
    new Promise((res) => {
      for (const s of sockets) s.destroy();
      server.close(() => {
        execFileSync("ip", ["addr", "del", `${WEB_HOST_ADDRESS}/32`, "dev", "lo"]);
        res();
      });
    });
  return site;
}
