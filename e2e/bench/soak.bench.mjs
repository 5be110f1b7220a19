// A long session in one program, as a user has it: 300 chat turns against the test world's gateway
// (answers of 2 KiB to 256 KiB in a fixed mix, a new conversation every 10 turns, a switch to the
// conversation before and back in the middle of each, the account, log and report screens every 25
// turns), then 150 turns in one conversation, each request carrying the whole history. Every turn
// is typed into the input bar and sent with Enter; it ends when the answer is stored and the bar
// is idle. Printed every 25 turns: the proportional set size (PSS) of each process (the program's
// own once the turn has settled, the lowest of five readings over a second, and its first reading;
// the network process; the web process as read then and its trough, the lowest reading after each
// of the 25 turns, which is where its collector has taken back what it could, and its lowest while
// the page is then left idle for SOAK_SETTLE_MS, 15 s unless given), and the median turn
// time of those 25 turns. Beside the program's settled PSS stands its anonymous part alone (settled
// the same way): the file-backed rest is the libraries' pages, shared out among every process on
// the machine that maps them, so it moves with what else runs. The program's settled figures are
// held against its figures at turn 50.
//
// SOAK_TURNS and SOAK_ONE_TURNS give fewer turns (e.g. 100 and 50) for a quicker look; VHX_PROGRAM
// names another build to measure. Runs inside the test network namespace (it starts itself again
// there).
import { loadavg } from "node:os";
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  select,
  until,
  navigate,
  untilReadyToChat,
  chatIdle,
} from "../lib/world.mjs";
import { descendants, median, pss } from "../lib/bench.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const TURNS = Number(process.env.SOAK_TURNS ?? 300);
const ONE_TURNS = Number(process.env.SOAK_ONE_TURNS ?? 150);
const EVERY = 25;
const SETTLE_MS = Number(process.env.SOAK_SETTLE_MS ?? 15_000);
// answer sizes in KiB, taken in turn
const SIZES = [2, 16, 64, 256, 8, 128, 32];
const SCREENS = ["/profile", "/logs/audit", "/reports"];

// Plain text of about `kib` KiB in lines of 80 characters, named by its turn.
function answerText(turn, kib) {
  const lines = [];
  for (let i = 0, bytes = 0; bytes < kib * 1024; i++) {
    const line = `Turn ${turn} line ${i} of an answer of ${kib} KiB, plain words on and on`.padEnd(79, ".") + "\n";
    lines.push(line);
    bytes += line.length;
  }
  return lines.join("");
}

const MIB = (kb) => (kb / 1024).toFixed(1);
const load = () => loadavg()[0].toFixed(1);

const world = await startWorld();
clearKeyring();
// the streamed answer of each turn is the text its prompt asks for; the title request (not
// streamed) gets a short title
let nextAnswer = "";
world.gateway.reply = (body) => (body.stream === true ? nextAnswer : "A soak title");
world.gateway.pieceLength = 4096;

const app = await launchInWorld(world, { home: makeHome() });
const withPage = (fn) => fn().catch((e) => (/script timeout/.test(String(e?.message ?? e)) ? null : Promise.reject(e)));
try {
  await signIn(app, world);
  await passWelcome(app);
  await untilReadyToChat(app, { keyMs: 30000 });
  const pid = app.pid();

  const answers = async () => (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'assistant'"))[0].n;
  const idle = () => chatIdle(app);
  const newConversation = () =>
    app.run((done) => {
      const button = [...document.querySelectorAll('[data-testid="chat-sidebar"] button')].find(
        (b) => b.textContent.trim() === "New conversation",
      );
      button?.click();
      done(Boolean(button));
    });
  // clicks the conversation row at `index` and waits until it is the open one
  const openRow = (index) =>
    until(
      () =>
        app.run((done, i) => {
          const row = document.querySelectorAll("[data-testid=conversation-row]")[i];
          if (!row) return done(false);
          if (row.getAttribute("aria-current") === "true") return requestAnimationFrame(() => done(true));
          row.click();
          done(false);
        }, index),
      Boolean,
      { what: `conversation row ${index} open`, timeoutMs: 30000 },
    );

  // one turn: the prompt typed, Enter, until the answer is stored and the bar idle; answers its ms
  const turn = async (n, kib) => {
    nextAnswer = answerText(n, kib);
    const before = await answers();
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, `Turn ${n}: ${kib} KiB, please`);
    const t0 = performance.now();
    await app.type(box, "\uE007");
    await until(async () => (await answers()) > before && (await withPage(idle)), Boolean, {
      what: `the answer of turn ${n} stored and the bar idle`,
      timeoutMs: 240000,
      intervalMs: 50,
    });
    return performance.now() - t0;
  };

  // `count` turns; `between(n)` runs before turn n (n from 1). Prints the figures every 25 turns.
  async function run(title, count, between) {
    console.log(`== ${title} (load ${load()} at the start)`);
    console.log(
      "turn  program MiB  (anon)  (at once)  network MiB  web MiB  web trough MiB  web idle MiB  median turn ms",
    );
    const rows = [];
    let window = { times: [], webLow: Infinity };
    for (let n = 1; n <= count; n++) {
      if (between) await between(n);
      window.times.push(await turn(n, SIZES[(n - 1) % SIZES.length]));
      const { byName, anonByName } = pss(descendants(pid));
      const web = byName.WebKitWebProces ?? 0;
      window.webLow = Math.min(window.webLow, web);
      if (n % EVERY === 0 || n === count) {
        // the program's figure once the turn's own work (the stored answer, the title) is done:
        // the lowest of five readings over a second; the first of them beside it
        let settled = byName.vhx ?? 0;
        let anon = anonByName.vhx ?? 0;
        for (let k = 0; k < 4; k++) {
          await sleep(250);
          const now = pss(descendants(pid));
          settled = Math.min(settled, now.byName.vhx ?? settled);
          anon = Math.min(anon, now.anonByName.vhx ?? anon);
        }
        // the web process left idle: the lowest of its readings over the next SETTLE_MS, in which
        // its collector's own timers (they run when the page has been idle a while) take back
        // what they can
        let webIdle = web;
        for (let waited = 0; waited < SETTLE_MS; waited += 1000) {
          await sleep(1000);
          webIdle = Math.min(webIdle, pss(descendants(pid)).byName.WebKitWebProces ?? webIdle);
        }
        const row = {
          n,
          program: settled,
          anon,
          atOnce: byName.vhx ?? 0,
          network: byName.WebKitNetworkPr ?? 0,
          web,
          webLow: window.webLow,
          webIdle,
          ms: median(window.times),
        };
        rows.push(row);
        console.log(
          `${String(n).padStart(4)}  ${MIB(row.program).padStart(11)}  ${MIB(row.anon).padStart(6)}  ${MIB(row.atOnce).padStart(9)}  ${MIB(row.network).padStart(11)}  ` +
            `${MIB(row.web).padStart(7)}  ${MIB(row.webLow).padStart(14)}  ${MIB(row.webIdle).padStart(12)}  ${row.ms.toFixed(0).padStart(14)}`,
        );
        window = { times: [], webLow: Infinity };
      }
    }
    const at50 = rows.find((r) => r.n === 50);
    if (at50) {
      const later = rows.filter((r) => r.n > 50);
      const far = (key) => Math.max(0, ...later.map((r) => Math.abs(r[key] - at50[key])));
      console.log(
        `${title}: the program's own process ${MIB(at50.program)} MiB at turn 50, ${MIB(rows.at(-1).program)} MiB at turn ${rows.at(-1).n}; ` +
          `at most ${MIB(far("program"))} MiB from its turn-50 figure after it (goal: within 10 MiB); anonymous ` +
          `${MIB(at50.anon)} MiB at turn 50, ${MIB(rows.at(-1).anon)} MiB at the end, at most ${MIB(far("anon"))} MiB from turn 50`,
      );
    }
    console.log(
      `${title}: web-process troughs ${MIB(rows[0].webLow)} MiB (first 25 turns) to ${MIB(rows.at(-1).webLow)} MiB (last); ` +
        `left idle ${MIB(rows[0].webIdle)} MiB at turn ${rows[0].n}, ${MIB(at50?.webIdle ?? rows[0].webIdle)} MiB at turn 50, ${MIB(rows.at(-1).webIdle)} MiB at the end; ` +
        `median turn ${rows[0].ms.toFixed(0)} ms (first 25) and ${rows.at(-1).ms.toFixed(0)} ms (last 25); load ${load()} at the end`,
    );
  }

  // a new conversation every 10 turns, a switch to the one before and back in the middle of each,
  // the screens every 25 turns
  await run(`${TURNS} turns, a new conversation every 10`, TURNS, async (n) => {
    if (n % 10 === 1) {
      await newConversation();
      await sleep(200);
    }
    if (n % 10 === 6 && n > 10) {
      await openRow(1);
      await openRow(0);
    }
    if (n % EVERY === 1 && n > 1) {
      for (const path of SCREENS) {
        await navigate(app, path);
        await sleep(500);
      }
      await navigate(app, "/chat");
      await until(() => app.find('[data-testid="chat-input"]'), Boolean, { what: "the chat again", timeoutMs: 30000 });
    }
  });

  // one conversation: each request carries the whole history before it
  await newConversation();
  await sleep(200);
  await run(`${ONE_TURNS} turns in one conversation`, ONE_TURNS);
} finally {
  await app.quit();
  await world.stop();
}
