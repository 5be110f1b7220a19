// The outbox of the real program across hard kills, against the test world. The account's API mode
// and proxy switch differ from the program's, so the pull after sign-in takes them and pushes both
// back; the web API answers those pushes 503, and they leave one merged row in the database.
// Then the program is killed with SIGKILL and started again on the same home.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { makeHome, sleep } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  relaunch,
  signIn,
  killHard,
  clearKeyring,
  select,
  until,
  focusWindow,
} from "./lib/world.mjs";

const PUT = "PUT /api/me/api-settings";

if (
  await testsInTestNamespace(
    "the outbox across hard kills end to end (inside the test network namespace)",
    import.meta.url,
  )
) {
  const world = await startWorld();
  after(() => world.stop());
  beforeEach(() => {
    world.clearScripts();
    clearKeyring();
  });

  const rows = (app) =>
    select(
      app,
      "SELECT id, endpoint, method, body, headers, attempts, next_retry_at, last_error, kind, dedupe_key, user_id FROM outbox ORDER BY created_at",
    );
  const appliedWith = (key) => world.applied.filter((a) => a.idempotencyKey === key);
  const replays = (key) => world.find(PUT, (e) => e.header("idempotency-key") === key);

  // Signs a fresh account in while its settings pushes are answered 503; answers the program,
  // the account and the one row they leave, after the 2 s local storage needs before a hard kill.
  async function signInWithRefusedPushes(home) {
    const account = world.addAccount({ apiMode: "own-key", useProxy: false });
    const refused = world.script(PUT, { status: 503, body: { error: "maintenance" } });
    const first = await launchInWorld(world, { home });
    const seen = world.requests.length;
    await signIn(first, world, { consent: { account } });
    // the signed-in start-up (profile, account settings) runs at the next start
    await first.quit();
    const app = await relaunch(first, world);
    const pushes = () => world.requests.slice(seen).filter((e) => e.route === `PUT tolmar.example/api/me/api-settings`);
    // the two direct attempts, without a key
    const direct = await until(pushes, (l) => l.length >= 2, { what: "the two settings pushes" });
    assert.deepEqual(
      direct.slice(0, 2).map((e) => [e.status, e.header("idempotency-key")]),
      [
        [503, undefined],
        [503, undefined],
      ],
    );
    assert.deepEqual(
      direct
        .slice(0, 2)
        .map((e) => e.json)
        .sort((a, b) => Object.keys(a)[0].localeCompare(Object.keys(b)[0])),
      [{ apiMode: "own-key" }, { useProxy: false }],
    );
    const [row] = await until(
      () => rows(app),
      (r) => r.length === 1 && Object.keys(JSON.parse(r[0].body)).length === 2,
      {
        what: "one merged api-settings row",
      },
    );
    refused.remove();
    await sleep(2000);
    return { app, account, row: (await rows(app))[0] };
  }

  const outboxEmpties = (app) =>
    until(
      () => rows(app),
      (r) => r.length === 0,
      { what: "the outbox to empty" },
    );
  // Gives the program `times` drains, one a focus of its window.
  const drains = async (app, times) => {
    for (let i = 0; i < times; i++) {
      await focusWindow(app);
      await sleep(700);
    }
  };

  // How long a replay of the row may take to come: at once when due, else after its back-off.
  const dueWithin = (row) => Math.max(0, Date.parse(row.next_retry_at) - Date.now()) + 20000;

  test("503 leaves one merged row; after SIGKILL the next run sends it once with its id as Idempotency-Key", async () => {
    const home = makeHome();
    let app;
    try {
      const first = await signInWithRefusedPushes(home);
      app = first.app;
      const { account, row } = first;
      assert.equal(row.kind, "api-settings");
      assert.equal(row.dedupe_key, "api-settings");
      assert.equal(row.method, "PUT");
      assert.deepEqual(JSON.parse(row.body), { apiMode: "own-key", useProxy: false });
      assert.equal(row.user_id, account.sub);
      assert.doesNotMatch(row.headers ?? "", /authorization|x-varn-key/i);
      await killHard(app);

      const sentBefore = world.find(PUT).length;
      app = await relaunch(app, world);
      const [replay] = await world
        .waitFor(PUT, { count: sentBefore + 1, timeoutMs: dueWithin(row) })
        .then((l) => l.slice(sentBefore));
      assert.equal(replay.header("idempotency-key"), row.id);
      assert.deepEqual(replay.json, { apiMode: "own-key", useProxy: false });
      assert.equal(replay.status, 200);
      assert.equal(replay.account, account.sub);
      await outboxEmpties(app);

      // later drains send nothing
      await drains(app, 4);
      assert.equal(world.find(PUT).length, sentBefore + 1);
      assert.equal(appliedWith(row.id).length, 1);
    } finally {
      await app?.quit();
      home.remove();
    }
  });

  test("a replay held by the web API and killed is sent again with the same key and applied once", async () => {
    const home = makeHome();
    let app;
    try {
      const first = await signInWithRefusedPushes(home);
      app = first.app;
      const { row } = first;
      await killHard(app);

      const hold = world.script(PUT, { hold: true, times: 1 });
      app = await relaunch(app, world);
      await until(
        () => replays(row.id).filter((e) => e.outcome === "held").length,
        (n) => n === 1,
        { timeoutMs: dueWithin(row), what: "the held replay" },
      );
      assert.equal(appliedWith(row.id).length, 1);
      await killHard(app);
      hold.remove();

      app = await relaunch(app, world);
      const again = await until(
        () => replays(row.id),
        (l) => l.length === 2 && l[1].status !== null,
        { timeoutMs: 20000, what: "the second replay" },
      );
      assert.equal(again[0].outcome, "closed");
      assert.deepEqual(again[1].json, JSON.parse(row.body));
      assert.equal(again[1].status, 200);
      assert.equal(again[1].replayed, true);
      assert.equal(appliedWith(row.id).length, 1);
      await outboxEmpties(app);
    } finally {
      await app?.quit();
      home.remove();
    }
  });

  test("with the web API down a pending row waits; back up, it arrives once, at the first drain its back-off allows", async () => {
    const home = makeHome();
    let app;
    try {
      const first = await signInWithRefusedPushes(home);
      app = first.app;
      const { row } = first;

      await world.down();
      // a drain now fails to connect and puts the row off by a minute
      const failed = await until(
        async () => {
          await focusWindow(app);
          return (await rows(app))[0];
        },
        (r) => r && r.attempts > row.attempts && !/^HTTP /.test(r.last_error ?? ""),
        { timeoutMs: 150000, intervalMs: 2000, what: "a failed replay while the world is down" },
      );
      const allowedAt = Date.parse(failed.next_retry_at);
      assert.ok(allowedAt > Date.now(), failed.next_retry_at);
      await world.up();

      const arrival = await until(
        async () => {
          await focusWindow(app);
          return replays(row.id);
        },
        (l) => l.length > 0,
        { timeoutMs: 90000, intervalMs: 1000, what: "the replay after the back-off" },
      );
      assert.ok(arrival[0].at >= allowedAt - 50, `sent ${arrival[0].at - allowedAt} ms before its back-off allowed`);
      assert.ok(arrival[0].at <= allowedAt + 5000, `sent ${arrival[0].at - allowedAt} ms after its back-off allowed`);
      await outboxEmpties(app);
      await drains(app, 3);
      assert.equal(replays(row.id).length, 1);
      assert.equal(appliedWith(row.id).length, 1);
    } finally {
      await app?.quit();
      home.remove();
    }
  });
}
