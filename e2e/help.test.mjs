// The help in the real program, signed in against the test world: the built-in help rows the
// database open wrote, the page-help drawer on F1 on every screen of the main layout, the help
// view (fragment, search, articles and answers) and the demo messages, in English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { makeHome, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, select, until } from "./lib/world.mjs";

// the screens of the main layout with the record each one shows ("openai" stands for any provider)
const LAYOUT_PATHS = [
  ["/chat", "/chat"],
  ["/dashboard", "/dashboard"],
  ["/credit-balance", "/credit-balance"],
  ["/profile", "/profile"],
  ["/knowledge", "/knowledge"],
  ["/analytics", "/analytics"],
  ["/lab", "/lab"],
  ["/settings", "/settings"],
  ["/settings/providers", "/settings/providers"],
  ["/settings/providers/openai", "/settings/providers/:slug"],
  ["/my-api-keys", "/my-api-keys"],
  ["/green-ai", "/green-ai"],
  ["/reports", "/reports"],
  ["/reports/klima", "/reports/klima"],
  ["/reports/total", "/reports/total"],
  ["/reports/models", "/reports/models"],
  ["/reports/orvek", "/reports/orvek"],
  ["/reports/compliance", "/reports/compliance"],
  ["/logs", "/logs"],
  ["/logs/requests", "/logs/requests"],
  ["/logs/audit", "/logs/audit"],
  ["/logs/recall", "/logs/recall"],
  ["/help", "/help"],
  ["/help/demo", "/help/demo"],
];

if (
  await testsInTestNamespace("help end to end (inside the test network namespace)", import.meta.url, { uplink: true })
) {
  const world = await startWorld();
  const home = makeHome();
  let app;

  // Presses a key in the main window as a user would (the X server's keyboard).
  async function press(key) {
    const id = xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n").filter(Boolean)[0];
    assert.ok(id, "the main window is on the screen");
    xdotool("windowfocus", "--sync", id);
    assert.equal(xdotool("key", key).code, 0);
    await sleep(150);
  }

  // Goes to a path inside the page, as the sidebar's links do.
  async function go(path) {
    await app.run((done, path) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
      done(true);
    }, path);
    const bare = path.split("#")[0];
    await until(
      () => app.run((done) => done(location.pathname)),
      (p) => p === bare,
      { what: `the path ${bare}` },
    );
    await sleep(300);
  }

  // The drawer as shown: its heading and the route line under it, or null when it is closed.
  const drawer = () =>
    app.run((done) => {
      const d = document.querySelector('[role="dialog"][aria-modal="true"]');
      done(
        d
          ? {
              label: d.getAttribute("aria-label"),
              title: d.querySelector("h2")?.textContent,
              route: d.querySelector("h2 + p")?.textContent,
            }
          : null,
      );
    });

  const consoleErrors = () => app.run((done) => done(window.__helpErrors ?? null));

  // Whether a shown button has the text `name`, and a click on it (the element's own click).
  const hasButton = (name) =>
    app.run(
      (done, name) =>
        done(
          [...document.querySelectorAll("button")].some(
            (b) => b.getClientRects().length > 0 && b.textContent.replace(/\s+/g, " ").trim() === name,
          ),
        ),
      name,
    );
  async function clickButton(name) {
    await until(() => hasButton(name), Boolean, { what: `the button "${name}"` });
    await app.run((done, name) => {
      [...document.querySelectorAll("button")]
        .find((b) => b.getClientRects().length > 0 && b.textContent.replace(/\s+/g, " ").trim() === name)
        .click();
      done(true);
    }, name);
    await sleep(200);
  }

  before(async () => {
    clearKeyring();
    app = await launchInWorld(world, { home });
    await signIn(app, world);
    await passWelcome(app, "/chat");
    await until(() => app.run((done) => done(document.querySelector("[data-vhx-language]") !== null)), Boolean, {
      what: "the main layout on /chat",
    });
    // errors the page logs from here on (warnings are the modules' diagnostics)
    await app.run((done) => {
      window.__helpErrors = [];
      for (const level of ["error"]) {
        const original = console[level].bind(console);
        console[level] = (...args) => {
          window.__helpErrors.push(`${level}: ${args.map(String).join(" ")}`);
          original(...args);
        };
      }
      addEventListener("error", (e) => window.__helpErrors.push(`uncaught: ${e.message}`));
      addEventListener("unhandledrejection", (e) => window.__helpErrors.push(`unhandled: ${e.reason}`));
      done(true);
    });
  });

  after(async () => {
    await app?.quit();
    home.remove();
    await world.stop();
  });

  test("the database open wrote the built-in articles and answers of both languages", async () => {
    const counts = await select(
      app,
      "SELECT lang, COUNT(*) AS n FROM help_articles GROUP BY lang UNION ALL SELECT 'faq-' || lang, COUNT(*) FROM help_faq GROUP BY lang ORDER BY 1",
    );
    assert.deepEqual(counts, [
      { lang: "en", n: 24 },
      { lang: "faq-en", n: 10 },
      { lang: "faq-nb", n: 10 },
      { lang: "nb", n: 24 },
    ]);
    assert.deepEqual(await select(app, "SELECT title FROM help_articles WHERE id = $1", ["help-nb-quickchat-1000"]), [
      { title: "Bruke QuickChat (Alt+L)" },
    ]);
  });

  test("F1 on a provider detail page shows its record; Escape closes the drawer", async () => {
    await go("/settings/providers/openai");
    await press("F1");
    const shown = await until(drawer, Boolean, { what: "the drawer" });
    assert.deepEqual(shown, { label: "Page help", title: "Provider detail page", route: "/settings/providers/:slug" });
    const focused = await app.run((done) => done(document.activeElement?.getAttribute("aria-label")));
    assert.equal(focused, "Close help");
    await saveScreen(app, "page-help-provider-en");
    await press("Escape");
    assert.equal(await until(drawer, (d) => d === null, { what: "the drawer to close" }), null);
  });

  test("F1 opens the record of every screen of the main layout and F1 closes it, without errors", async () => {
    for (const [path, route] of LAYOUT_PATHS) {
      await go(path);
      await press("F1");
      const shown = await until(drawer, Boolean, { what: `the drawer on ${path}` });
      assert.equal(shown.route, route, path);
      assert.notEqual(shown.title, "No help for this page yet", path);
      await press("F1");
      await until(drawer, (d) => d === null, { what: `the drawer on ${path} to close` });
    }
    assert.deepEqual(await consoleErrors(), []);
  });

  test("/help#shortcuts brings the shortcut box into view", async () => {
    await go("/chat");
    await go("/help#shortcuts");
    const inView = await until(
      () =>
        app.run((done) => {
          const box = document.getElementById("shortcuts")?.getBoundingClientRect();
          done(box ? box.top >= 0 && box.bottom <= innerHeight + 1 && box.height > 0 : false);
        }),
      Boolean,
      { what: "the shortcut box in view" },
    );
    assert.equal(inView, true);
    const scrolled = await app.run((done) =>
      done(document.getElementById("shortcuts").closest(".overflow-y-auto").scrollTop),
    );
    assert.ok(scrolled > 0, "the view scrolled down to the box");
  });

  // the article buttons the help view shows
  const articleButtons = () =>
    app.run((done) =>
      done([...document.querySelectorAll("section[aria-label] button[aria-expanded]")].map((b) => b.textContent)),
    );

  async function helpScreens(lang, texts) {
    await go("/chat");
    await press("F1");
    await until(drawer, (d) => d?.title === texts.chatTitle, { what: "the chat's page help" });
    await saveScreen(app, `page-help-${lang}`);
    await press("Escape");

    await go("/help");
    await until(() => hasButton(texts.firstArticle), Boolean, { what: "the articles" });
    await saveScreen(app, `help-${lang}`);

    await clickButton(texts.firstArticle);
    await clickButton(texts.faq);
    await saveScreen(app, `help-article-${lang}`);

    const field = await until(
      () => app.run((done) => done(document.querySelector('input[type="search"]') !== null)),
      Boolean,
    );
    assert.ok(field);
    await app.run((done) => {
      document.querySelector('input[type="search"]').focus();
      done(true);
    });
    await press("ctrl+a");
    xdotool("type", "--delay", "40", "QuickChat");
    const found = await until(
      articleButtons,
      (titles) => titles.length > 0 && titles.every((t) => texts.quickchatHits.includes(t)),
      {
        what: "the search results",
      },
    );
    assert.deepEqual([...found].sort(), [...texts.quickchatHits].sort());
    await saveScreen(app, `help-search-${lang}`);

    await go("/help/demo");
    await until(() => hasButton(texts.filterLong), Boolean, { what: "the demo messages" });
    await saveScreen(app, `demo-messages-${lang}`);
    await clickButton(texts.filterLong);
    const numbers = await app.run((done) =>
      done([...document.querySelectorAll("li .font-mono")].map((e) => e.textContent)),
    );
    assert.deepEqual(numbers, ["#01", "#02", "#03", "#04"]);
    await saveScreen(app, `demo-messages-filtered-${lang}`);
  }

  test("the help view and the demo messages in English: search, an open article and answer, a filter", async () => {
    await helpScreens("en", {
      chatTitle: "Chat — your main workspace",
      firstArticle: "What is Vuro Zerore?",
      faq: "Does VHX work on macOS or Linux?",
      quickchatHits: ["Using QuickChat (Alt+L)", "QuickChat not appearing", "Understanding the interface"],
      filterLong: "Long",
    });
  });

  test("a copied demo prompt opens the chat", async () => {
    await go("/help/demo");
    const copy = await until(() => app.findByRole("button", "Copy"), Boolean, { what: "a copy button" });
    // the shown cards' texts (the view keeps the category chosen earlier, so the first card varies)
    const shown = await app.run((done) => done(document.body.textContent));
    await app.click(copy);
    await until(
      () => app.run((done) => done(location.pathname)),
      (p) => p === "/chat",
      { what: "the chat" },
    );
    // the chat's input field takes the prompt once the chat view stands in the route
    const input = await until(
      () => app.run((done) => done(document.querySelector("textarea")?.value ?? "")),
      (v) => v.length > 0,
      { what: "the prompt in the chat's input box" },
    );
    // the first card's prompt, as the demo view showed it
    assert.ok(shown.includes(input.slice(0, 40)), input.slice(0, 80));
    assert.deepEqual(await consoleErrors(), []);
  });

  test("the help view and the demo messages in Norwegian", async () => {
    await go("/help");
    await app.run((done) => {
      document.querySelector("[data-vhx-language]").click();
      done(true);
    });
    await until(
      () => app.run((done) => done(document.querySelector("[data-vhx-language]").textContent)),
      (l) => l === "NO",
      { what: "Norwegian" },
    );
    await helpScreens("nb", {
      chatTitle: "Chat — hovedarbeidsflaten",
      firstArticle: "Hva er Vuro Zerore?",
      faq: "Virker VHX på macOS eller Linux?",
      quickchatHits: ["Bruke QuickChat (Alt+L)", "QuickChat vises ikke", "Forstå grensesnittet"],
      filterLong: "Lange",
    });
    await go("/settings/providers/anthropic");
    await press("F1");
    assert.deepEqual(await until(drawer, Boolean), {
      label: "Hjelp for siden",
      title: "Leverandør-detaljside",
      route: "/settings/providers/:slug",
    });
    await saveScreen(app, "page-help-provider-nb");
    await press("Escape");
    assert.deepEqual(await consoleErrors(), []);
  });
}
