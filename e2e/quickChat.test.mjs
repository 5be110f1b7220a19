// The quick-chat window in the real program against the test world: Alt+L (the program's global
// key grab on the X display) builds it, a question answered by the fake gateway is stored as a "⚡"
// conversation, a theme change in the main window reaches it through local storage, and "Open in
// main" hands the conversation to the main window and hides it; Alt+L shows it again as it was.
// Screenshots in English and Norwegian. Outside the test network namespace this file starts
// itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { makeHome, saveScreen, xdotool, openQuickChat } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, select, until } from "./lib/world.mjs";

if (
  await testsInTestNamespace("the quick-chat window end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  clearKeyring();
  const home = makeHome();
  const app = await launchInWorld(world, { home });
  after(async () => {
    await app.quit();
    home.remove();
    await world.stop();
  });

  const QUESTION = "Hva er hovedstaden i Norge?";
  const ANSWER = "Oslo er hovedstaden i Norge.\nDen ligger innerst i Oslofjorden.";
  const inQuick = (selector) => `[data-vhx-screen="QuickChat"] ${selector}`;
  const isDark = () => app.run((done) => done(document.documentElement.classList.contains("dark")));
  const quickVisible = async () => (await app.invoke("plugin:window|is_visible", { label: "quickchat" })).ok;

  test("Alt+L, a stored ⚡ answer, the main window's theme, open in main", async () => {
    await signIn(app, world);
    await passWelcome(app, "/chat");
    const { mainHandle, quickHandle } = await openQuickChat(app);
    await app.waitFor(
      `() => document.activeElement === document.querySelector(${JSON.stringify(inQuick("input"))})`,
      20000,
    );

    world.gateway.reply = ANSWER;
    const asked = world.requests.length;
    await app.type(await app.find(inQuick("input")), QUESTION + "\uE007");
    await app.waitFor(
      `() => document.querySelector("[data-vhx-quick-answer]")?.textContent === ${JSON.stringify(ANSWER)}`,
      20000,
    );
    // one non-streamed request with the system prompt and the question, the account's gateway key
    const [req, ...more] = world.find("POST /v1/chat/completions", (e) => world.requests.indexOf(e) >= asked);
    assert.equal(more.length, 0);
    assert.equal(req.status, 200);
    assert.equal(req.json.stream, undefined);
    assert.deepEqual(
      req.json.messages.map((m) => m.role),
      ["system", "user"],
    );
    assert.equal(req.json.messages[1].content, QUESTION);
    assert.equal(req.header("x-varn-key"), world.account.varnKey);
    assert.equal(req.authKind, "oidc");

    const [conv] = await until(
      () => select(app, "SELECT id, title FROM conversations WHERE title LIKE '⚡%'"),
      (rows) => rows.length === 1,
      { what: "the stored conversation" },
    );
    assert.equal(conv.title, "⚡ " + QUESTION);
    const messages = await until(
      () => select(app, "SELECT role, content FROM messages WHERE conv_id = $1 ORDER BY ts, role DESC", [conv.id]),
      (rows) => rows.length === 2,
      { what: "the stored answer" },
    );
    assert.deepEqual(messages, [
      { role: "user", content: QUESTION },
      { role: "assistant", content: ANSWER },
    ]);
    await saveScreen(app, "quickchat-answer.en");

    // the theme chosen in the main window's title bar reaches the quick window
    const wasDark = await isDark();
    await app.switchToWindow(mainHandle);
    await app.click(await app.findByRole("button", wasDark ? "Light mode" : "Dark mode"));
    await app.switchToWindow(quickHandle);
    await until(isDark, (dark) => dark === !wasDark, { what: "the theme in the quick window" });

    // the account's language, taken by the window's start-up; the same question again
    world.account.preferredCulture = "nb-NO";
    await app.run((done) => done(location.reload()));
    await app.waitFor(
      `() => document.documentElement.lang === "no" && document.querySelector(${JSON.stringify(inQuick("input"))})`,
      20000,
    );
    await app.type(await app.find(inQuick("input")), QUESTION + "\uE007");
    await app.waitFor(
      `() => document.querySelector("[data-vhx-quick-answer]")?.textContent === ${JSON.stringify(ANSWER)}`,
      20000,
    );
    await saveScreen(app, "quickchat-answer.nb");

    await app.click(await app.find(inQuick("header button")));
    await until(quickVisible, (v) => v === false, { what: "the quick window to hide" });
    await app.switchToWindow(mainHandle);
    await app.waitFor(
      `() => location.pathname === "/chat" && document.body.innerText.includes(${JSON.stringify(QUESTION)})`,
      15000,
    );
    assert.ok(await app.run((done, a) => done(document.body.innerText.includes(a.split("\n")[0])), ANSWER));

    // hidden, not destroyed: Alt+L shows the same screen with its answer
    assert.equal(xdotool("key", "alt+l").code, 0);
    await until(quickVisible, (v) => v === true, { what: "the quick window to show again" });
    await app.switchToWindow(quickHandle);
    assert.equal(await app.run((done) => done(document.querySelector("[data-vhx-quick-answer]")?.textContent)), ANSWER);
  });
}
