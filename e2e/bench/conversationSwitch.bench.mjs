// Figures of switching conversations in the real program's chat against the test world: from the
// click on a conversation's row to the frame that shows its messages (and none of the other's), for
// a reader at the bottom of the list, for switches between
// two conversations of 2,000 stored messages (mixed lengths, code fences, attached files) and,
// the anchor in the same run, alternating, the same switches between two of 10 messages.
// Runs inside the test network namespace (it starts itself again there).
import { loadavg } from "node:os";
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  secret,
  select,
  sql,
  until,
  storedMessage,
} from "../lib/world.mjs";
import { median, fmtRuns } from "../lib/bench.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 9);

// clicks the row titled `title` and answers the ms to the frame after the list draws the messages
// of that conversation only (each message's text begins with `marker`)
const switchTo = (app, title, marker) =>
  app.run(
    (done, title, marker) => {
      const row = [...document.querySelectorAll("[data-testid=conversation-row]")].find(
        (r) => r.textContent.trim() === title,
      );
      if (!row) return done(`no row ${title}`);
      const list = () => document.querySelector('[data-testid="message-list"]');
      const showsIt = () => {
        const drawn = [...(list()?.querySelectorAll('[data-testid="message-content"]') ?? [])];
        return drawn.length > 0 && drawn.every((m) => m.textContent.startsWith(marker));
      };
      // when the page's render put the conversation in (the commit), apart from its frame
      let committed = 0;
      const watch = new MutationObserver(() => {
        if (!committed && showsIt()) committed = performance.now() - t0;
      });
      watch.observe(list(), { childList: true, subtree: true, characterData: true });
      const t0 = performance.now();
      row.click();
      const check = () => {
        if (showsIt())
          requestAnimationFrame(() => {
            watch.disconnect();
            done([performance.now() - t0, committed]);
          });
        else if (performance.now() - t0 > 20000)
          done(
            `not shown; the list's last texts: ${[
              ...(list()?.querySelectorAll('[data-testid="message-content"]') ?? []),
            ]
              .slice(-2)
              .map((m) => JSON.stringify(m.textContent.slice(0, 60)))
              .join(", ")}`,
          );
        else requestAnimationFrame(check);
      };
      check();
    },
    title,
    marker,
  );

const world = await startWorld();
clearKeyring();
const app = await launchInWorld(world, { home: makeHome() });
try {
  await signIn(app, world);
  await passWelcome(app);
  await until(() => secret(app, "VARN_API_KEY"), Boolean, { what: "the gateway key", timeoutMs: 30000 });
  const userId = (await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'"))[0].value;
  const at = Date.now() - 86_400_000;
  const conversations = [
    ["switch-2000-a", 2000],
    ["switch-2000-b", 2000],
    ["switch-10-a", 10],
    ["switch-10-b", 10],
  ];
  for (const [conv, n] of conversations) {
    await sql(app, [
      {
        query:
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ($1, $1, $2, $2, $3, 0)",
        values: [conv, new Date(at).toISOString(), userId],
      },
    ]);
    // each message names its conversation, so the frame that shows it is known
    const rows = Array.from({ length: n }, (_, i) => storedMessage(i, conv, userId, at));
    for (const r of rows) r.values[3] = `${conv}: ${r.values[3]}`;
    for (let i = 0; i < n; i += 200) await sql(app, rows.slice(i, i + 200));
  }
  await passWelcome(app, "/settings");
  await passWelcome(app, "/chat");

  // the reader at the bottom of the list
  const toBottom = () =>
    app.run((done) => {
      const list = document.querySelector('[data-testid="message-list"]');
      const settle = (left) => {
        list.scrollTop = list.scrollHeight;
        if (left > 0) requestAnimationFrame(() => settle(left - 1));
        else done(true);
      };
      settle(10);
    });
  const between = async (a, b) => {
    const times = [];
    // the first switch only brings the list to the pair (into a longer list it scrolls smoothly)
    await app.run((done, title) => {
      [...document.querySelectorAll("[data-testid=conversation-row]")]
        .find((r) => r.textContent.trim() === title)
        ?.click();
      setTimeout(() => done(true), 1000);
    }, a);
    await toBottom();
    for (const [conv, i] of [b, a, b, a].map((c, i) => [c, i])) {
      const r = await switchTo(app, conv, `${conv}: `);
      if (!Array.isArray(r)) throw new Error(`the conversation ${conv} did not show: ${r}`);
      times.push(r);
      await sleep(300);
    }
    return times;
  };
  // one round first, so that no run pays for a first load; its first switch opens a conversation
  // for the first time in the page
  const [firstShort] = await between("switch-10-a", "switch-10-b");
  const [firstLong] = await between("switch-2000-a", "switch-2000-b");
  const long = [];
  const short = [];
  for (let i = 0; i < RUNS; i += 3) {
    short.push(...(await between("switch-10-a", "switch-10-b")));
    long.push(...(await between("switch-2000-a", "switch-2000-b")));
  }
  const commits = (xs) => xs.map((x) => x[1]);
  const frames = (xs) => xs.map((x) => x[0]);
  const ratio = median(frames(long)) / median(frames(short));
  console.log(
    `conversation switch, click to the frame showing its messages, ${long.length} switches each, alternating; ` +
      `load average ${loadavg()[0].toFixed(1)}`,
  );
  console.log(
    `  between two of 2,000 messages: ${fmtRuns(frames(long))}; of which click to the commit ${fmtRuns(commits(long))}`,
  );
  console.log(
    `  between two of 10 messages:    ${fmtRuns(frames(short))}; of which click to the commit ${fmtRuns(commits(short))}`,
  );
  console.log(
    `  a conversation's first open in the page, once each: 2,000 messages ${firstLong[0].toFixed(0)} ms, ` +
      `10 messages ${firstShort[0].toFixed(0)} ms`,
  );
  console.log(
    `  2,000 over 10: ${ratio.toFixed(2)}x, ${(median(frames(long)) - median(frames(short))).toFixed(0)} ms more ` +
      `(goal: within 1.2x, or one frame, 16.7 ms)`,
  );
} finally {
  await app.quit();
  await world.stop();
}
