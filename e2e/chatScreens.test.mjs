// The chat screen in the real program against the test world: conversations and answers stored
// in the program's database (as an earlier session left them) are shown with their panels; an
// answer made of markup shows its characters with no request and no script; a source link goes to
// the system browser while a javascript: source stays text; the export goes through the save
// dialog into a JSON file; the sidebar's totals come from the web API; the model picker lists the
// fake catalog and refreshes it when the window gets its focus back (after the save dialog, and
// on a focus event). Screenshots in English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { answerFileDialog, makeHome, saveScreen, sleep } from "./lib/harness.mjs";
import { inTestNamespace, runInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  secret,
  select,
  sql,
  focusWindow,
  until,
} from "./lib/world.mjs";
import { dripWrites, openAiWrites } from "./fakes/gatewayStream.mjs";

if (!(await inTestNamespace())) {
  test("chat screens end to end (inside the test network namespace)", async () => {
    const file = fileURLToPath(import.meta.url);
    const { code, output } = await runInTestNamespace(["--test", "--test-reporter=tap", "--test-concurrency=1", file], {
      uplink: true,
    });
    assert.equal(code, 0, output);
    assert.match(output, /^# pass [1-9]/m, output);
  });
} else {
  const world = await startWorld();
  after(() => world.stop());
  beforeEach(() => {
    world.clearScripts();
    clearKeyring();
  });
  const norwegian = world.addAccount({ preferredCulture: "nb-NO" });
  world.reads.usageHistory = {
    entries: [{ timestamp: "2026-01-01T10:00:00Z", tokens_used: 10 }],
    periods: [],
    summary: {
      total_tokens_used: 43210,
      total_savings_usd: 0.5,
      total_customer_savings_usd: 0.1234,
      total_energy_kwh: 0.0456,
      total_co2_kg: 0.0123,
      total_water_liters: 1.5,
      total_gpu_hours: 0.002,
    },
  };

  // a host of the world, so an image the page would fetch shows in the request log
  const PIXEL = "https://api.orvek.example/pixel.png";
  const HTML_ANSWER = `<img src="${PIXEL}" onerror="window.__pwned = 1"><script>window.__pwned = 2</script><b>bold?</b> &amp;`;
  const FENCE = "```";
  const TOOL_ANSWER = `Looking it up.\n${FENCE}tool:read_file\n${JSON.stringify({
    args: { path: "/home/kari/notes.md" },
    output: "line 1\nline 2",
  })}\n${FENCE}\n${FENCE}tool:write_file:error\npermission denied\n${FENCE}\nDone: **two** calls.`;
  const QRV = {
    confidence: 92,
    source: "gpt-4o-mini",
    alignment: "passed",
    compliance: "ok",
    alignmentChecks: [
      { name: "confabulation", status: "passed", value: 0.03 },
      { name: "topic_drift", status: "flagged", value: 0.41 },
    ],
    sources: [
      { type: "web", url: "https://docs.example.org/guide", title: "The guide" },
      { type: "web", url: "javascript:window.__pwned=3", title: "Click me" },
      { type: "pinned_fact", category: "city", value: "Oslo" },
    ],
    sourcesStatus: "validated",
    processSteps: ["compress_prompt", "verify_answer"],
  };

  // a streamed answer with the gateway's whole header set: figures, recall sources (Base64 of
  // UTF-8 JSON) and a trust block whose sources hold an https link and a javascript: one
  const STREAMED_HEADERS = (memory) => ({
    "X-Varn-Tokens-Saved": "310",
    "X-Varn-Original-Tokens": "900",
    "X-Varn-Compressed-Tokens": "590",
    "X-Varn-Compression-Ratio": "0.66",
    "X-Varn-Memory-Usage": String(memory),
    "X-Varn-Gross-Savings-Usd": "0.0100",
    "X-Varn-Customer-Savings-Usd": "0.0060",
    "X-Varn-Customer-Charge-Usd": "0.0030",
    "X-Varn-Cost-Basis-Listprice-Usd": "0.0090",
    "X-Varn-Balance-After": "24.25",
    "X-Varn-Mode": "normal",
    "X-Varn-Tier": "standard",
    "X-Varn-Model-Used": "gpt-4o-mini",
    "X-Varn-Routing-Reason": "cheapest capable",
    "X-Varn-Recall-Count": "2",
    "X-Varn-Recall-Keywords": "budget,oslo",
    "X-Varn-Recall-Sources": Buffer.from(
      JSON.stringify([
        { snippet: "Budsjettet for Tromsø <img src=x> økte", turnNumber: 3, score: 0.87 },
        { snippet: "Oslo kept its plan", turnNumber: 5, score: 0.61 },
      ]),
    ).toString("base64"),
    "X-Varn-QRV-Confidence": "88",
    "X-Varn-QRV-Level": "high",
    "X-Varn-QRV-Source": "gpt-4o-mini",
    "X-Varn-QRV-Alignment": "passed",
    "X-Varn-QRV-Sources": JSON.stringify([
      { type: "web", url: "https://docs.example.org/streamed", title: "Streamed guide" },
      { type: "web", url: "javascript:window.__pwned=4", title: "Streamed trap" },
    ]),
    "X-Varn-QRV-Source-Count": "2",
  });

  /** Stores two conversations with their messages under the signed-in user, as an earlier run left them. */
  async function seed(app) {
    const userId = await until(
      async () => (await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'"))[0]?.value,
      Boolean,
      { what: "the signed-in user's id" },
    );
    const now = Date.now();
    const at = (s) => new Date(now - 60_000 + s * 1000).toISOString();
    const conv = (id, title, created) => ({
      query:
        "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ($1, $2, $3, $4, $5, 0)",
      values: [id, title, created, created, userId],
    });
    const msg = (m) => {
      const cols = ["id", "conv_id", "role", "content", "ts", "user_id", ...Object.keys(m.extra ?? {})];
      const values = [m.id, m.conv, m.role, m.content, m.ts, userId, ...Object.values(m.extra ?? {})];
      return {
        query: `INSERT INTO messages (${cols.join(", ")}) VALUES (${cols.map((_, i) => "$" + (i + 1)).join(", ")})`,
        values,
      };
    };
    await sql(app, [
      conv("conv-main", "Quarterly numbers", at(0)),
      conv("conv-quick", "⚡ What is 2+2?", new Date(now - 3 * 86_400_000).toISOString()),
      msg({ id: "m1", conv: "conv-main", role: "user", content: "What did we spend?", ts: at(1) }),
      msg({
        id: "m2",
        conv: "conv-main",
        role: "assistant",
        content: "**Spend** went down 12 %.",
        ts: at(2),
        extra: {
          tokens_saved: 1200,
          recall_count: 3,
          recall_keywords: JSON.stringify(["spend", "q3"]),
          recall_sources: JSON.stringify([{ snippet: "Q3 spend was 4.1 MNOK", turnNumber: 2, score: 0.91 }]),
          compression_ratio: 0.62,
          original_tokens: 3200,
          compressed_tokens: 2000,
          customer_charge: 0.0042,
          gross_savings: 0.012,
          customer_savings: 0.0072,
          tolmar_profit: 0.0048,
          listprice_usd: 0.0162,
          balance_after: 24.9958,
          customer_type: "credit",
          tier: "standard",
          mode: "normal",
          model_used: "gpt-4o-mini",
          routing_reason: "cheapest capable",
          qrv_data: JSON.stringify(QRV),
        },
      }),
      msg({ id: "m3", conv: "conv-main", role: "user", content: "Show it as HTML", ts: at(3) }),
      msg({ id: "m4", conv: "conv-main", role: "assistant", content: HTML_ANSWER, ts: at(4) }),
      msg({ id: "m5", conv: "conv-main", role: "user", content: "Read my notes", ts: at(5) }),
      msg({ id: "m6", conv: "conv-main", role: "assistant", content: TOOL_ANSWER, ts: at(6) }),
      msg({ id: "q1", conv: "conv-quick", role: "user", content: "What is 2+2?", ts: at(0) }),
    ]);
  }

  // the welcome screen counts as done (as after choosing how to pay), then the page opens "/chat" afresh
  const openChat = async (app) => {
    await app.run((done) => {
      const saved = JSON.parse(localStorage.getItem("vhx-settings"));
      saved.state.welcomeCompleted = true;
      localStorage.setItem("vhx-settings", JSON.stringify(saved));
      // in the same turn, so no write of the page's settings comes in between
      location.assign("/chat");
      done(true);
    });
    await sleep(500);
    await until(
      () => app.run((done) => done(location.pathname)),
      (p) => p === "/chat",
      { what: "the chat route" },
    );
  };
  const texts = (app, selector) =>
    app.run((done, selector) => done([...document.querySelectorAll(selector)].map((e) => e.textContent)), selector);
  // the page's own click on the first element of `selector` whose text is `text`
  const clickText = (app, selector, text) =>
    until(
      () =>
        app.run(
          (done, selector, text) => {
            const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
            el?.click();
            done(Boolean(el));
          },
          selector,
          text,
        ),
      Boolean,
      { what: `${selector} "${text}"` },
    );

  async function chatSession(account) {
    const app = await launchInWorld(world, { home: makeHome() });
    await signIn(app, world, account ? { consent: { account } } : {});
    await seed(app);
    await openChat(app);
    await until(
      () => texts(app, "[data-testid=conversation-row]"),
      (rows) => rows.length === 2,
      {
        what: "the two stored conversations",
      },
    );
    return app;
  }

  for (const [lang, account, words] of [
    ["en", null, { export: "Export" }],
    ["nb", norwegian, { export: null }],
  ])
    test(`the chat screen with stored answers, panels, a tool card and the picker (${lang})`, async () => {
      const app = await chatSession(account);
      try {
        assert.deepEqual(await texts(app, "[data-testid=conversation-row]"), ["Quarterly numbers", "What is 2+2?"]);
        await clickText(app, "[data-testid=conversation-row]", "Quarterly numbers");
        await until(
          () => texts(app, "[data-testid=message]"),
          (m) => m.length === 6,
          { what: "the six messages" },
        );

        // the sidebar's totals and the environment figures come from the web API
        await until(
          () => texts(app, "[data-testid=sidebar-totals]"),
          (t) => /43[ ,.\u00a0\u202f]?210/.test(t[0] ?? ""),
          {
            what: "the server totals",
          },
        );
        await until(
          () => texts(app, "[data-testid=env-figure]"),
          (f) => f[2]?.startsWith("12.3"),
          { what: "the CO2 figure" },
        );

        // the markup answer shows its characters; no image was fetched and no script ran
        const html = await app.run((done) => {
          const m = document.querySelectorAll("[data-testid=message]")[3];
          done({
            text: m.querySelector("[data-testid=message-content]").textContent,
            elements: m.querySelectorAll("img, script, b").length,
            pwned: window.__pwned ?? null,
          });
        });
        assert.equal(html.text, HTML_ANSWER);
        assert.equal(html.elements, 0);
        assert.equal(html.pwned, null);
        await sleep(300);
        assert.equal(world.requests.filter((r) => r.path === "/pixel.png").length, 0);

        await saveScreen(app, `chat-view-${lang}`);

        // the tool card: the failed one's badge, the first opened with its arguments and output
        assert.deepEqual(
          (await texts(app, "[data-testid=tool-card] button")).map((t) => t.slice(0, 24)),
          ['verktøyread_file{"path":', "feiletwrite_file▶"],
        );
        await app.run((done) => {
          document.querySelector("[data-testid=tool-card] button").click();
          document.querySelectorAll("[data-testid=message]")[5].scrollIntoView({ block: "end" });
          done(true);
        });
        const card = (await texts(app, "[data-testid=tool-card]"))[0];
        assert.match(card, /Args/);
        assert.match(card, /line 1\nline 2/);
        await saveScreen(app, `tool-card-${lang}`);

        // Details under the rich answer: every panel, the trust panel with its sources
        await app.run((done) => {
          const item = document.querySelectorAll("[data-testid=message]")[1];
          item.querySelector("button[aria-expanded]").click();
          item.scrollIntoView({ block: "start" });
          done(true);
        });
        const panels = await until(
          () =>
            app.run((done) =>
              done(
                [...document.querySelectorAll("[data-testid=message-details] [data-testid]")].map(
                  (e) => e.dataset.testid,
                ),
              ),
            ),
          (p) => p.includes("trust-pill"),
          { what: "the panels" },
        );
        for (const p of ["compression-bar", "savings-box", "model-tag", "trust-pill"]) assert.ok(panels.includes(p), p);
        await app.run((done) => {
          document.querySelector("[data-testid=savings-box] button").click();
          document.querySelector("[data-testid=trust-pill]").click();
          done(true);
        });
        const sources = await until(
          () => texts(app, "[data-testid=trust-source]"),
          (s) => s.length === 3,
          { what: "the sources" },
        );
        assert.equal(sources[1], "Click me");
        const anchors = await app.run((done) =>
          done([...document.querySelectorAll("[data-testid=trust-panel] a")].map((a) => a.getAttribute("href"))),
        );
        assert.deepEqual(anchors, ["https://docs.example.org/guide"]);
        await app.run((done) => {
          document.querySelector("[data-testid=trust-panel]").scrollIntoView({ block: "start" });
          done(true);
        });
        await saveScreen(app, `chat-details-${lang}`);

        const openedBefore = world.opened().length;
        await app.run((done) => {
          document.querySelector("[data-testid=trust-panel] a").click();
          done(true);
        });
        await until(
          () => world.opened().length,
          (n) => n > openedBefore,
          { what: "the stand-in browser" },
        );
        assert.equal(world.opened().at(-1).url, "https://docs.example.org/guide");
        // the javascript: source is a span: clicking it opens nothing and runs nothing
        await app.run((done) => {
          [...document.querySelectorAll("[data-testid=trust-source] span")]
            .find((s) => s.textContent === "Click me")
            .click();
          done(true);
        });
        await sleep(500);
        assert.equal(world.opened().length, openedBefore + 1);
        assert.equal(await app.run((done) => done(window.__pwned ?? null)), null);
        assert.match(await app.url(), /^vhx:\/\/localhost\/chat/);

        // a pill scrolled to the top of the list opens its pop-over below it, wholly inside the
        // list, header and close button included
        // presses the trust or the recall pill of the rich answer; with `toTop`, once the list has
        // brought it to its top edge
        const pressPill = (which, toTop = false) =>
          app.run(
            (done, which, toTop) => {
              const details = document.querySelector("[data-testid=message-details]");
              const pill =
                which === "trust"
                  ? details.querySelector("[data-testid=trust-pill]")
                  : [...details.querySelectorAll("button")].find((b) => b.textContent.startsWith("🧠"));
              const list = document.querySelector("[data-testid=message-list]");
              if (toTop) list.scrollTop += pill.getBoundingClientRect().top - list.getBoundingClientRect().top - 8;
              pill.click();
              done(true);
            },
            which,
            toTop,
          );
        const popoverGone = (what) =>
          until(() => app.run((done) => done(document.querySelector("[data-vhx-popover]") === null)), Boolean, {
            what,
          });
        await pressPill("trust");
        await popoverGone("the trust panel closed");
        for (const which of ["trust", "recall"]) {
          await pressPill(which, true);
          const placed = await until(
            () =>
              app.run((done) => {
                const pop = document.querySelector("[data-vhx-popover]");
                if (!pop) return done(null);
                const list = document.querySelector("[data-testid=message-list]").getBoundingClientRect();
                const r = pop.getBoundingClientRect();
                const close = pop.querySelector("button").getBoundingClientRect();
                done({
                  side: pop.dataset.vhxPopover,
                  inside: r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5 && r.right <= list.right + 0.5,
                  closeShown: close.top >= list.top && close.bottom <= list.bottom,
                  box: [r.top, r.bottom, list.top, list.bottom].map(Math.round),
                });
              }),
            (p) => p !== null,
            { what: `the ${which} pop-over` },
          );
          const { box, ...rule } = placed;
          assert.deepEqual(rule, { side: "below", inside: true, closeShown: true }, `${which}: ${JSON.stringify(box)}`);
          await saveScreen(app, `popover-${which}-${lang}`);
          await pressPill(which);
          await popoverGone(`the ${which} pop-over closed`);
        }
        // the trust panel open again, as the picker step below expects it
        await pressPill("trust");

        // the picker lists the fake catalog; a window focus refreshes it
        await app.run((done) => {
          document.querySelector("[data-testid=trust-pill]").click();
          document.querySelector("[data-testid=model-picker-button]").click();
          done(true);
        });
        const rows = await until(
          () => texts(app, "[data-testid=model-picker] [role=option]"),
          (r) => r.length >= 5,
          {
            what: "the catalog's models",
          },
        );
        for (const name of ["ORVEK Auto", "GPT-4o mini", "Claude 3.5 Haiku", "Mistral Small", "Gemini 2.0 Flash"])
          assert.ok(
            rows.some((r) => r.startsWith(name)),
            name,
          );
        await saveScreen(app, `model-picker-${lang}`);
        const bootstraps = () => world.requests.filter((r) => r.path === "/api/catalog/v1/bootstrap").length;
        const before = bootstraps();
        if (!words.export) {
          await focusWindow(app);
          await until(bootstraps, (n) => n > before, { what: "the catalog refresh on focus" });
        }

        if (words.export) {
          // export through the save dialog into a JSON file
          const out = join(app.home.dir, "exported.json");
          // the page learns of the window's focus coming back after the dialog, as the picker's refresh listens for it
          await app.run((done) => {
            window.__focusEvents = 0;
            window.addEventListener("focus", () => window.__focusEvents++);
            done(true);
          });
          await app.run((done) => {
            const row = document.querySelectorAll("[data-testid=conversation-row]")[0];
            const r = row.getBoundingClientRect();
            row.dispatchEvent(
              new MouseEvent("contextmenu", {
                bubbles: true,
                cancelable: true,
                clientX: r.left + 20,
                clientY: r.top + 10,
              }),
            );
            done(true);
          });
          await clickText(app, "[role=menuitem]", words.export);
          await answerFileDialog({ path: out });
          await until(() => existsSync(out), Boolean, { what: "the exported file" });
          await until(
            () => app.run((done) => done(window.__focusEvents)),
            (n) => n > 0,
            {
              what: "the window's focus event after the dialog closed",
            },
          );
          // that real focus, the first the picker sees, refreshes the catalog
          await until(bootstraps, (n) => n > before, { what: "the catalog refresh on the window's focus" });
          const doc = await until(
            () => {
              try {
                return JSON.parse(readFileSync(out, "utf8"));
              } catch {
                return null;
              }
            },
            Boolean,
            { what: "the whole file" },
          );
          assert.deepEqual(Object.keys(doc), ["conversation", "messages", "exportedAt"]);
          assert.equal(doc.conversation.title, "Quarterly numbers");
          assert.deepEqual(
            doc.messages.map((m) => m.id),
            ["m1", "m2", "m3", "m4", "m5", "m6"],
          );
          assert.equal(doc.messages[1].qrvData.sources[0].url, "https://docs.example.org/guide");
          assert.match(doc.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
          assert.match(readFileSync(out, "utf8"), /^\{\n {2}"conversation": \{\n {4}"id"/);
        }

        // two answers streamed in with the whole header set; the first is made of markup
        await app.run((done) => {
          document.querySelector("[data-testid=model-picker-button]").click();
          done(true);
        });
        await until(() => secret(app, "VARN_API_KEY"), Boolean, { what: "the gateway key" });
        const assistants = async () =>
          (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'assistant'"))[0].n;
        const send = async (prompt, text, memory) => {
          const before = await assistants();
          world.gateway.nextStream({
            headers: STREAMED_HEADERS(memory),
            writes: dripWrites(openAiWrites(text, { pieceLength: 6 }), 15),
          });
          const box = await app.find('[data-testid="chat-input"]');
          await app.type(box, prompt);
          await app.type(box, "\uE007");
          await until(
            async () =>
              (await assistants()) === before + 1 &&
              (await app.run((done) => done(!document.querySelector('[data-testid="chat-stop"]')))),
            Boolean,
            { what: `the answer to "${prompt}"` },
          );
        };
        const pixels = world.requests.filter((r) => r.path === "/pixel.png").length;
        await send("Stream it as HTML", HTML_ANSWER, 4096);
        const streamed = await until(
          () =>
            app.run((done) => {
              const m = [...document.querySelectorAll("[data-testid=message]")].at(-1);
              done({
                text: m.querySelector("[data-testid=message-content]")?.textContent ?? null,
                elements: m.querySelectorAll("[data-testid=message-content] :is(img, script, b)").length,
                pwned: window.__pwned ?? null,
              });
            }),
          (v) => v.text === HTML_ANSWER,
          { what: "the streamed markup shown as its characters" },
        );
        assert.deepEqual(streamed, { text: HTML_ANSWER, elements: 0, pwned: null });
        await sleep(300);
        assert.equal(world.requests.filter((r) => r.path === "/pixel.png").length, pixels);

        // Details of the streamed answer: the recall cards and the trust block from the headers
        await app.run((done) => {
          const item = [...document.querySelectorAll("[data-testid=message]")].at(-1);
          item.querySelector("button[aria-expanded]").click();
          done(true);
        });
        await app.run((done) => {
          const details = [...document.querySelectorAll("[data-testid=message-details]")].at(-1);
          [...details.querySelectorAll("button")].find((b) => b.textContent.startsWith("🧠")).click();
          done(true);
        });
        const cards = await until(
          () => texts(app, "[data-testid=recall-card]"),
          (c) => c.length === 2,
          { what: "the recall cards" },
        );
        assert.match(cards[0], /Budsjettet for Tromsø <img src=x> økte/);
        await app.run((done) => {
          const details = [...document.querySelectorAll("[data-testid=message-details]")].at(-1);
          [...details.querySelectorAll("button")].find((b) => b.textContent.startsWith("🧠")).click();
          details.querySelector("[data-testid=trust-pill]").click();
          done(true);
        });
        const streamedSources = await until(
          () => texts(app, "[data-testid=trust-source]"),
          (t) => t.includes("Streamed trap"),
          { what: "the streamed trust sources" },
        );
        assert.ok(streamedSources.includes("Streamed guide"), streamedSources.join("|"));
        const links = await app.run((done) =>
          done([...document.querySelectorAll("[data-testid=trust-panel] a")].map((a) => a.getAttribute("href"))),
        );
        assert.deepEqual(links, ["https://docs.example.org/streamed"]);
        const openedNow = world.opened().length;
        await app.run((done) => {
          document.querySelector("[data-testid=trust-panel] a").click();
          [...document.querySelectorAll("[data-testid=trust-source] span")]
            .find((s) => s.textContent === "Streamed trap")
            .click();
          done(true);
        });
        await until(
          () => world.opened().length,
          (n) => n > openedNow,
          { what: "the stand-in browser" },
        );
        await sleep(300);
        assert.deepEqual(
          world
            .opened()
            .slice(openedNow)
            .map((o) => o.url),
          ["https://docs.example.org/streamed"],
        );
        assert.equal(await app.run((done) => done(window.__pwned ?? null)), null);

        // a second answer gives the memory graph its second point
        await app.run((done) => {
          [...document.querySelectorAll("[data-testid=trust-pill]")].at(-1).click();
          done(true);
        });
        await send("And once more", "A plain second answer.", 4608);
        await until(
          () => app.run((done) => done(document.querySelectorAll("[data-testid=memory-graph] path").length)),
          (n) => n > 0,
          { what: "the memory graph" },
        );
        await sleep(300);
        await saveScreen(app, `memory-graph-${lang}`);
      } finally {
        await app.quit();
      }
    });
}
