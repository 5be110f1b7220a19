// Screens a keyboard user can reach and every user can read, in the real program against the test
// world, on one program start: the log-out confirmation and the buy-credits dialog opened with the
// keyboard take the focus, keep Tab inside and give the focus back when Escape closes them; the
// Appearance tab in the dark theme, in English and Norwegian, with its drop-downs' text read off
// the screen's own pixels; the check boxes, sliders, switches, drop-downs and scroll bars of the
// screens that have them standing out of the page in both themes; and the quick-chat window
// opened and the program ended with both windows closed, under G_DEBUG=fatal-criticals, without a
// GLib critical or warning. Outside the test network namespace this file starts itself again
// inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { makeHome, saveScreen, sleep, xdotool, openQuickChat } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { screenPixels } from "./lib/screen.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, navigate, until } from "./lib/world.mjs";

const TAB = "\uE004";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";
const SHIFT = "\uE008";

// WCAG's relative luminance and contrast ratio of two [r, g, b] colours
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

if (
  await testsInTestNamespace(
    "screens for the keyboard and the eye (inside the test network namespace)",
    import.meta.url,
    {
      uplink: true,
    },
  )
) {
  const world = await startWorld();
  world.account.credits.balance = 12;
  world.account.credits.totalAvailableUsd = 12;
  clearKeyring();
  const home = makeHome();
  // a GLib critical ends the program at once
  const app = await launchInWorld(world, { home, env: { G_DEBUG: "fatal-criticals" } });
  after(async () => {
    await app.quit();
    home.remove();
    await world.stop();
  });

  // where the focus is: inside the open dialog (and which control), or outside it
  const focusState = () =>
    app.run((done) => {
      const dialog = document.querySelector('[role="dialog"][aria-modal="true"]');
      const a = document.activeElement;
      done({
        open: dialog !== null,
        named: dialog ? Boolean(dialog.getAttribute("aria-label") || dialog.getAttribute("aria-labelledby")) : false,
        inside: Boolean(dialog && a && dialog.contains(a)),
        at: a ? (a.getAttribute("aria-label") ?? a.textContent.trim()).slice(0, 40) : null,
      });
    });

  // opens a dialog from `opener` (a CSS selector) with Enter, walks it with Tab and Shift+Tab, and
  // closes it with Escape; answers the controls Tab visited
  async function walkDialog(opener) {
    await app.run((done, s) => done(document.querySelector(s).focus()), opener);
    await app.keys(ENTER);
    await until(focusState, (f) => f.open, { what: "the dialog to open" });
    const first = await focusState();
    assert.ok(first.named, "the dialog has a name");
    assert.ok(first.inside, `the focus is inside the dialog, not on ${first.at}`);
    const visited = [first.at];
    for (let i = 0; i < 12; i++) {
      await app.keys(TAB);
      const f = await focusState();
      assert.ok(f.inside, `Tab ${i + 1} left the dialog for ${f.at}`);
      visited.push(f.at);
    }
    for (let i = 0; i < 6; i++) {
      await app.chord(SHIFT, TAB);
      const f = await focusState();
      assert.ok(f.inside, `Shift+Tab ${i + 1} left the dialog for ${f.at}`);
    }
    await app.keys(ESCAPE);
    await until(focusState, (f) => !f.open, { what: "Escape to close the dialog" });
    const back = await app.run((done, s) => done(document.activeElement === document.querySelector(s)), opener);
    assert.ok(back, "the focus is back on the control that opened the dialog");
    return visited;
  }

  // where the main window's page stands on the screen (no window manager here: it fills the
  // screen from its top left corner)
  const windowAt = () => {
    const id = xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n")[0];
    return /Position: (-?\d+),(-?\d+)/.exec(xdotool("getwindowgeometry", id).out).slice(1).map(Number);
  };

  test("the log-out confirmation and the buy-credits dialog take the keyboard", async () => {
    await signIn(app, world);
    await passWelcome(app, "/credit-balance");
    await app.waitFor(() => document.querySelector("[data-vhx-screen]"), 20000);

    // the title bar's log-out button (the first of that name; the sidebar's comes later)
    const logout = await app.run((done) => {
      const b = [...document.querySelectorAll("button")].find((x) => x.getAttribute("aria-label") === "Log out");
      b.setAttribute("data-e2e-opener", "logout");
      done(true);
    });
    assert.ok(logout);
    const visited = await walkDialog('[data-e2e-opener="logout"]');
    // round and round its three controls
    assert.deepEqual([...new Set(visited)].sort(), ["Cancel", "Close", "Log out"].sort());

    // the credit balance screen's buy button
    await app.run((done) => {
      const b = [...document.querySelectorAll("[data-vhx-screen] button")].find(
        (x) => x.textContent.trim() === "Buy credits" && x.getClientRects().length,
      );
      b.setAttribute("data-e2e-opener", "buy");
      done(true);
    });
    const buyVisited = await walkDialog('[data-e2e-opener="buy"]');
    for (const control of ["Close", "$25", "Cancel"]) assert.ok(buyVisited.includes(control), `Tab reached ${control}`);
  });

  test("the Appearance tab in the dark theme: the drop-downs' text stands out of their boxes", async () => {
    await navigate(app, "/settings?tab=appearance");
    await app.waitFor(() => document.querySelectorAll("select").length === 2, 15000);
    assert.equal(
      await app.run((done) => done(document.documentElement.classList.contains("dark"))),
      true,
      "the account's theme is dark",
    );
    assert.equal(await app.run((done) => done(getComputedStyle(document.documentElement).colorScheme)), "dark");
    const at = windowAt();

    for (const [language, name, texts] of [
      ["en", "appearance-dark.en", ["English", "Auto (follow language)"]],
      ["nb", "appearance-dark.nb", ["Norsk", "Auto (følger språket)"]],
    ]) {
      if (language === "nb") {
        await app.run((done) => done(document.querySelector("[data-vhx-language]").click()));
        await app.waitFor(() => document.documentElement.lang === "no", 10000);
      }
      const boxes = await app.run((done) =>
        done(
          [...document.querySelectorAll("select")].map((s) => {
            const r = s.getBoundingClientRect();
            return { text: s.selectedOptions[0].textContent, x: r.x, y: r.y, w: r.width, h: r.height };
          }),
        ),
      );
      assert.deepEqual(
        boxes.map((b) => b.text),
        texts,
      );
      await sleep(500);
      await saveScreen(app, name);
      const screen = screenPixels();
      for (const b of boxes) {
        // inside the border: the box's own colour is the commonest, the text the farthest from it
        const counts = new Map();
        const seen = [];
        for (let y = Math.ceil(b.y) + 3; y < b.y + b.h - 3; y++)
          for (let x = Math.ceil(b.x) + 3; x < b.x + b.w - 24; x++) {
            const rgb = screen.rgb(at[0] + x, at[1] + y);
            seen.push(rgb);
            counts.set(rgb.join(), (counts.get(rgb.join()) ?? 0) + 1);
          }
        const box = [...counts]
          .sort((p, q) => q[1] - p[1])[0][0]
          .split(",")
          .map(Number);
        const ink = Math.max(...seen.map((rgb) => contrast(rgb, box)));
        assert.ok(luminance(box) < 0.05, `${b.text}: a dark box under the dark theme (rgb ${box})`);
        assert.ok(ink >= 4.5, `${b.text}: the text stands ${ink.toFixed(2)}:1 out of its box (rgb ${box})`);
      }
    }
    await app.run((done) => done(document.querySelector("[data-vhx-language]").click()));
    await app.waitFor(() => document.documentElement.lang === "en", 10000);
  });

  // the parts of the screen's controls to measure, as rectangles of the page: "ring" the control
  // against the page just around it, "inside" the commonest colour inside against the farthest
  const controlParts = () =>
    app.run((done) => {
      const parts = [];
      const rect = (what, kind, min, x, y, w, h) => parts.push({ what, kind, min, x, y, w, h });
      for (const c of document.querySelectorAll('input[type="checkbox"]')) {
        const r = c.getBoundingClientRect();
        rect("the check box's edge", "ring", 3, r.x, r.y, r.width, r.height);
      }
      for (const c of document.querySelectorAll('[role="switch"][aria-checked="false"]')) {
        const r = c.getBoundingClientRect();
        // right of the knob
        rect(
          "the switch's track when off",
          "ring",
          3,
          r.right - r.width * 0.35,
          r.y + 2,
          r.width * 0.35 - 2,
          r.height - 4,
        );
      }
      for (const c of document.querySelectorAll('input[type="range"]')) {
        const r = c.getBoundingClientRect();
        const share = (c.valueAsNumber - Number(c.min)) / (Number(c.max) - Number(c.min));
        const centre = r.x + 8 + share * (r.width - 16);
        rect("the slider's thumb", "ring", 3, centre - 8, r.y + r.height / 2 - 8, 16, 16);
        // the bare end of the track, right of the thumb
        rect("the slider's bare track", "ring", 3, r.right - 24, r.y, 20, r.height);
      }
      for (const s of document.querySelectorAll("select")) {
        const r = s.getBoundingClientRect();
        rect(
          `the drop-down's text (${s.selectedOptions[0].textContent})`,
          "inside",
          4.5,
          r.x + 3,
          r.y + 3,
          r.width - 27,
          r.height - 6,
        );
      }
      // the screen's own scroll bar (the layout's slim accent one has the colours the design gives it)
      for (const e of document.querySelectorAll("[data-vhx-screen], [data-vhx-screen] *")) {
        if (e.classList.contains("custom-scrollbar") || e.scrollHeight <= e.clientHeight + 1) continue;
        const overflow = getComputedStyle(e).overflowY;
        if (overflow !== "auto" && overflow !== "scroll") continue;
        const r = e.getBoundingClientRect();
        const bar = e.offsetWidth - e.clientWidth - e.clientLeft * 2;
        rect(
          `the scroll bar (${bar} px wide)`,
          "inside",
          3,
          r.x + e.clientLeft + e.clientWidth,
          r.y,
          Math.max(bar, 1),
          e.clientHeight,
        );
        parts.at(-1).width = bar;
        break;
      }
      done(parts);
    });

  // how far the farthest pixel of a part stands out of its ground (the commonest colour of the
  // page just above and below it, or the commonest inside), read off the screen
  function standsOut(screen, at, p) {
    const inside = [];
    const ground = new Map();
    const count = (rgb) => ground.set(rgb.join(), (ground.get(rgb.join()) ?? 0) + 1);
    const [top, bottom] = [Math.floor(p.y), Math.ceil(p.y + p.h)];
    const pad = p.kind === "ring" ? 5 : 0;
    for (let y = top - pad; y < bottom + pad; y++)
      for (let x = Math.floor(p.x); x < Math.ceil(p.x + p.w); x++) {
        const rgb = screen.rgb(at[0] + x, at[1] + y);
        const within = y >= top && y < bottom;
        if (within) inside.push(rgb);
        if (!within || p.kind === "inside") count(rgb);
      }
    const base = [...ground]
      .sort((a, b) => b[1] - a[1])[0][0]
      .split(",")
      .map(Number);
    return { base, ratio: Math.max(...inside.map((rgb) => contrast(rgb, base))) };
  }

  test("check boxes, sliders, switches, drop-downs and scroll bars stand out in both themes", async () => {
    const at = windowAt();
    const themeButton = 'button[aria-label="Light mode"], button[aria-label="Dark mode"]';
    const faint = [];
    for (const theme of ["dark", "light"]) {
      const dark = await app.run((done) => done(document.documentElement.classList.contains("dark")));
      if (dark !== (theme === "dark")) {
        await app.run((done, s) => done(document.querySelector(s).click()), themeButton);
        await app.waitFor(`() => document.documentElement.classList.contains("dark") === ${theme === "dark"}`, 10000);
      }
      for (const [path, name, ready, parts] of [
        ["/settings?tab=models", "models", "[data-model-id]", ["check box"]],
        ["/settings?tab=notifications", "notifications", '[role="switch"]', ["switch"]],
        ["/green-ai", "green-ai", 'input[type="range"]', ["thumb", "track", "scroll bar"]],
        ["/chat", "chat", 'input[type="range"]', ["thumb", "track"]],
        ["/reports/total", "report-total", "select", ["drop-down"]],
        ["/lab", "lab", '[data-vhx-screen="LabView"]', ["scroll bar"]],
      ]) {
        await navigate(app, path);
        await app.waitFor(`() => document.querySelector(${JSON.stringify(ready)})`, 15000);
        // the check box also ticked (it only filters the list shown)
        for (const shot of name === "models" ? [name, `${name}-ticked`] : [name]) {
          if (shot !== name) await app.run((done) => done(document.querySelector('input[type="checkbox"]').click()));
          await sleep(400);
          await saveScreen(app, `controls-${shot}-${theme}.en`);
          const found = await controlParts();
          const screen = screenPixels();
          for (const part of parts)
            assert.ok(
              found.some((p) => p.what.includes(part)),
              `${shot}: a ${part} to measure among ${found.map((p) => p.what)}`,
            );
          for (const p of found) {
            const { base, ratio } = standsOut(screen, at, p);
            // the engine's own overlay bar takes no width: a hairline that shows only while scrolling
            if (p.width < 6) faint.push(`${shot} in the ${theme} theme: ${p.what}, a hairline at most`);
            if (ratio < p.min)
              faint.push(`${shot} in the ${theme} theme: ${p.what} stands ${ratio.toFixed(2)}:1 out of rgb ${base}`);
          }
        }
        if (name === "models") await app.run((done) => done(document.querySelector('input[type="checkbox"]').click()));
      }
    }
    await app.run((done, s) => done(document.querySelector(s).click()), themeButton);
    await app.waitFor(() => document.documentElement.classList.contains("dark"), 10000);
    assert.deepEqual(faint, []);
  });

  test("opening quick chat and ending the program print no GLib critical or warning", async () => {
    const { mainHandle, quickHandle } = await openQuickChat(app);
    await app.waitFor(() => document.querySelector('[data-vhx-screen="QuickChat"] input'), 20000);
    const pid = app.pid();
    // the last window closed ends the program: first the quick chat, then the main window
    // (the script answers before its window goes)
    const closeSoon = (done) => {
      setTimeout(() => window.__VHX__.invoke("plugin:window|close", {}), 100);
      done(true);
    };
    await app.run(closeSoon);
    await until(
      async () => (await app.windowHandles()).length,
      (n) => n === 1,
      { what: "the quick chat to close" },
    );
    await app.switchToWindow(mainHandle);
    await app.run(closeSoon);
    await until(
      () => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      },
      Boolean,
      { timeoutMs: 20000, what: "the program to end with its last window" },
    );
    await sleep(300);
    // the test desktop runs no accessibility bus (scripts/with-keyring): the toolkit's bridge to it
    // says so once at start; nothing else of GLib may speak
    const lines = app
      .log()
      .split("\n")
      .filter((l) => /(CRITICAL|WARNING) \*\*|Trace\/breakpoint/.test(l))
      .filter((l) => !/dbind-WARNING \*\*: .*AT-SPI: Error retrieving accessibility bus address/.test(l));
    assert.deepEqual(lines, []);
    assert.match(app.log(), /OnboardingView|vhx:\/\/localhost/, "the log holds the program's own output");
  });
}
