// Figures of sign-in and tokens in the real program against the test world:
// - reading the access token per call when it is longer than the Secret Service takes (1,500
//   characters: the store holds a marker, local storage the AES-GCM-sealed value, the store the
//   key): the page's reads as getAccessToken makes them (Secret Service read of the token, local
//   storage, Secret Service read of the key, key import, decryption, expiry read), mean and p99;
//   the same for a short token (one Secret Service read);
// - a second start with the deep link to stored tokens: from the stand-in browser starting
//   build/vhx with the link to the page having stored tokens and expiry, with the code exchange
//   at the identity provider in between.
// Runs inside the test network namespace (it starts itself again there).
import { makeHome } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, credential } from "../lib/world.mjs";

await benchInTestNamespace(import.meta.url);

const CALLS = Number(process.env.BENCH_CALLS ?? 500);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const stats = (values) => {
  const t = [...values].sort((a, b) => a - b);
  const mean = t.reduce((a, b) => a + b, 0) / t.length;
  return `mean ${mean.toFixed(2)} ms, p50 ${pct(t, 50).toFixed(2)} ms, p99 ${pct(t, 99).toFixed(2)} ms, max ${t[t.length - 1].toFixed(2)} ms`;
};

// The reads of getAccessToken for a token that is stored as the credential wrapper stores it.
async function readTokenCalls(done, calls) {
  const invoke = (cmd, args) => window.__VHX__.invoke(cmd, args);
  const hex = (h) => Uint8Array.from(h.match(/../g), (x) => Number.parseInt(x, 16));
  const read = async () => {
    const entry = await invoke("get_credential", { key: "AUTH_TOKEN" });
    let token = entry;
    if (entry === "__ENCRYPTED_IN_LS__") {
      const sealed = Uint8Array.from(atob(localStorage.getItem("vhx_enc_AUTH_TOKEN")), (c) => c.charCodeAt(0));
      const digits = await invoke("get_credential", { key: "CREDENTIAL_ENC_KEY" });
      const key = await crypto.subtle.importKey("raw", hex(digits), { name: "AES-GCM" }, false, ["decrypt"]);
      const plain = await crypto.subtle.decrypt(
        { name: "AES-GCM", iv: sealed.subarray(0, 12) },
        key,
        sealed.subarray(12),
      );
      token = new TextDecoder("utf-8", { fatal: true }).decode(plain);
    }
    const expiresAt = Number(localStorage.getItem("vhx_auth_expires_at"));
    if (!(Date.now() < expiresAt - 60000)) throw new Error("the token is near its expiry");
    return token;
  };
  try {
    const token = await read();
    const times = [];
    for (let i = 0; i < calls; i++) {
      const t0 = performance.now();
      await read();
      times.push(performance.now() - t0);
    }
    done({ token, times });
  } catch (e) {
    done({ error: String(e) });
  }
}

const world = await startWorld();
try {
  for (const [label, length] of [
    ["access token of 1,500 characters (sealed in local storage)", 1500],
    ["access token of 64 characters (Secret Service only)", 64],
  ]) {
    world.idp.accessTokenLength = length;
    clearKeyring();
    const home = makeHome();
    const app = await launchInWorld(world, { home });
    try {
      const { tokens } = await signIn(app, world);
      const stored = await credential(app, "AUTH_TOKEN");
      if (length > 1200 && stored !== "__ENCRYPTED_IN_LS__")
        throw new Error("the long token was not sealed in local storage");
      const r = await app.run(readTokenCalls, CALLS);
      if (r.error) throw new Error(r.error);
      if (r.token !== tokens.access_token) throw new Error("the page read another token than the one issued");
      console.log(`getAccessToken reads, ${label}, ${CALLS} calls: ${stats(r.times)}`);
    } finally {
      await app.quit();
      home.remove();
    }
  }

  world.idp.accessTokenLength = 64;
  const total = [],
    toExchange = [],
    afterAnswer = [];
  for (let i = 0; i < RUNS; i++) {
    clearKeyring();
    const home = makeHome();
    const app = await launchInWorld(world, { home });
    try {
      await app.run((done) => {
        window.__storedAt = null;
        const tick = () =>
          localStorage.getItem("vhx_auth_expires_at") ? (window.__storedAt = Date.now()) : setTimeout(tick, 1);
        tick();
        done(null);
      });
      const { opened, tokens } = await signIn(app, world);
      const storedAt = await app.run((done) => done(window.__storedAt));
      const exchange = world.find("POST /connect/token", (e) => e.form.code !== undefined && e.status === 200).at(-1);
      total.push(storedAt - opened.startedAt);
      toExchange.push(exchange.at - opened.startedAt);
      const answeredAt = world.idp.issued.find((t) => t.access_token === tokens.access_token).at;
      afterAnswer.push(storedAt - answeredAt);
    } finally {
      await app.quit();
      home.remove();
    }
  }
  console.log(`second start with the deep link to stored tokens and expiry (${RUNS} runs): ${stats(total)}`);
  console.log(`  of which second start to the code exchange's arrival: ${stats(toExchange)}`);
  console.log(`  of which token answer to tokens stored: ${stats(afterAnswer)}`);
} finally {
  await world.stop();
}
