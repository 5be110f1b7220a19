// The stand-in browser, installed as `xdg-open` first on the program's PATH. For a page of the
// maker's web host it fetches the URL and follows its redirects; a redirect to the program's
// deep link "tolmar-vhx://" becomes a second start of build/vhx with that link, as a desktop's
// URL handler would do it. Any other URL is only recorded. Every call appends one JSON line to
// $VHX_WORLD_BROWSER_LOG: {url, at, outcome, ...}.
import { appendFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { HOSTS, ROOT } from "./http.mjs";
import { request } from "./client.mjs";

const DEEP_LINK = "tolmar-vhx://";
const url = process.argv[2] ?? "";
const record = { url, at: Date.now(), args: process.argv.slice(2) };
const log = (extra) => {
  if (process.env.VHX_WORLD_BROWSER_LOG)
    appendFileSync(process.env.VHX_WORLD_BROWSER_LOG, JSON.stringify({ ...record, ...extra }) + "\n");
};

let parsed = null;
try {
  parsed = new URL(url);
} catch {
  /* recorded as it is */
}

if (!parsed || parsed.protocol !== "https:" || ![HOSTS.web, HOSTS.www].includes(parsed.hostname)) {
  log({ outcome: "recorded" });
} else {
  let current = url;
  let outcome = null;
  try {
    for (let hop = 0; hop < 10 && !outcome; hop++) {
      const r = await request(current);
      const location = r.headers.location;
      if (r.status >= 300 && r.status < 400 && location) {
        if (location.startsWith(DEEP_LINK)) {
          const startedAt = Date.now();
          const second = spawnSync(join(ROOT, "build", "vhx"), [location], { stdio: "ignore", timeout: 30000 });
          outcome = { outcome: "deep-link", link: location, startedAt, exitCode: second.status };
        } else current = new URL(location, current).href;
      } else outcome = { outcome: "page", status: r.status, body: r.body.slice(0, 500) };
    }
    outcome ??= { outcome: "too-many-redirects" };
  } catch (e) {
    outcome = { outcome: "failed", error: String(e?.message ?? e) };
  }
  log(outcome);
}
