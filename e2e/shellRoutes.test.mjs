// Every route of the shell in the real program, signed out and signed in: loaded directly from
// vhx://localhost and reached by in-app navigation, it ends on the path its guard gives, the
// screen is mounted and the page logs no console error (only the web-font hosts may fail).
// Then the layout itself: the window buttons under a window manager, Edit > Copy and Paste
// between two fields, and screenshots of the layout and the File menu in both languages.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { makeHome, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, until } from "./lib/world.mjs";

const ORIGIN = "vhx://localhost";
// every row of the route table, with a query, a fragment, a path parameter, "/" and an unknown path
const PATHS = [
  "/onboarding",
  "/welcome",
  "/quickchat",
  "/chat",
  "/dashboard",
  "/lab",
  "/analytics",
  "/savings",
  "/settings",
  "/settings?tab=billing",
  "/settings/providers",
  "/settings/providers/openai",
  "/my-api-keys",
  "/profile",
  "/credit-balance",
  "/green-ai",
  "/knowledge",
  "/reports",
  "/reports/klima",
  "/reports/total",
  "/reports/models",
  "/reports/orvek",
  "/reports/compliance",
  "/logs",
  "/logs/requests",
  "/logs/audit",
  "/logs/recall",
  "/help",
  "/help#shortcuts",
  "/help/demo",
  "/",
  "/no/such/page",
];

const signedOutEnd = (path) => (path === "/quickchat" ? path : "/onboarding");
function signedInEnd(path) {
  if (["/onboarding", "/welcome", "/", "/no/such/page"].includes(path)) return "/chat";
  if (path === "/savings") return "/dashboard";
  return path;
}

// what the page shows: where it is, whether the splash is gone and what is mounted
const pageState = (app) =>
  app.run((done) => {
    const layout = document.querySelector("[data-vhx-layout]");
    done({
      fresh: window.__vhxOld === undefined,
      path: location.pathname + location.search + location.hash,
      splash: document.querySelector("[data-vhx-splash]") !== null,
      layout: layout !== null,
      sidebar: document.querySelector("nav[data-vhx-sidebar]") !== null,
      // the routed screen: the layout's main area has content, or the root has it without a layout
      mounted: layout
        ? (layout.querySelector("main")?.childElementCount ?? 0) > 0
        : document.getElementById("root").innerText.trim() !== "",
    });
  });

async function settled(app, what) {
  let last = null;
  let same = 0;
  return until(
    async () => {
      const s = await pageState(app);
      same = last && JSON.stringify(s) === JSON.stringify(last) ? same + 1 : 0;
      last = s;
      return s;
    },
    (s) => s.fresh && !s.splash && s.mounted && same >= 2,
    { what, timeoutMs: 20000, intervalMs: 150 },
  );
}

async function loadDirectly(app, path) {
  await app.run((done, url) => {
    window.__vhxOld = true;
    done(true);
    // a change of the fragment alone loads nothing: that page is loaded again
    const sameDocument = url.split("#")[0] === location.href.split("#")[0];
    location.assign(url);
    if (sameDocument) location.reload();
  }, ORIGIN + path);
  return settled(app, `${path} loaded directly`);
}

async function navigateInApp(app, path) {
  // the router follows the history as a link or the back button would move it
  await app.run((done, p) => {
    history.pushState(null, "", p);
    dispatchEvent(new PopStateEvent("popstate"));
    done(true);
  }, path);
  await sleep(200);
  return settled(app, `${path} by navigation`);
}

// the page's console errors since `from` (a length of the log), without the web-font hosts
function consoleErrors(app, from = 0) {
  return app
    .log()
    .slice(from)
    .split("\n")
    .filter((l) => /CONSOLE (JS |NETWORK )?ERROR|Unhandled Promise Rejection/.test(l))
    .filter((l) => !/fonts\.(googleapis|gstatic)\.com/.test(l));
}

async function visitAll(app, end) {
  const seen = {};
  for (const path of PATHS) {
    const direct = await loadDirectly(app, path);
    const inApp = await navigateInApp(app, path === "/chat" ? "/dashboard" : "/chat").then(() =>
      navigateInApp(app, path),
    );
    seen[path] = { direct: direct.path, inApp: inApp.path, layout: direct.layout, sidebar: direct.sidebar };
  }
  const expected = Object.fromEntries(
    PATHS.map((p) => {
      const to = end(p);
      const layout = !["/onboarding", "/welcome", "/quickchat"].includes(to);
      return [p, { direct: to, inApp: to, layout, sidebar: layout && to !== "/chat" }];
    }),
  );
  assert.deepEqual(seen, expected);
}

if (
  await testsInTestNamespace(
    "the shell's routes and layout end to end (inside the test network namespace)",
    import.meta.url,
    // with a default route, so the web view counts itself online and the layout shows no offline box
    { uplink: true },
  )
) {
  const world = await startWorld();
  let wm;
  before(async () => {
    wm = spawn("openbox", [], { stdio: "ignore" });
    await sleep(800);
  });
  after(() => {
    wm?.kill();
    return world.stop();
  });

  test("signed out: every route leads to the sign-in (the quick chat excepted), with no console error", async () => {
    clearKeyring();
    const app = await launchInWorld(world, { home: makeHome() });
    try {
      await settled(app, "the first page");
      await visitAll(app, signedOutEnd);
      assert.deepEqual(consoleErrors(app), []);
    } finally {
      await app.quit();
    }
  });

  test("signed in: every route as guarded; window buttons; Edit Copy and Paste; the layout's screenshots", async () => {
    clearKeyring();
    const app = await launchInWorld(world, { home: makeHome() });
    try {
      await settled(app, "the first page");
      await signIn(app, world);
      assert.equal((await settled(app, "the welcome screen")).path, "/welcome");
      // the welcome screen done, as if the user had finished it
      await passWelcome(app, "/chat");
      assert.equal((await settled(app, "the chat after a reload")).path, "/chat");
      const logFrom = app.log().length;
      await visitAll(app, signedInEnd);
      assert.deepEqual(consoleErrors(app, logFrom), []);
      // our page may notify without asking
      assert.equal(await app.run((done) => done(Notification.permission)), "granted");

      await loadDirectly(app, "/dashboard");
      await shots(app);
      await editCopyPaste(app);
      await windowButtons(app);
    } finally {
      await app.quit();
    }
  });

  // the first shown element that `selector` finds, as a driver reference for a click
  const el = (app, selector) =>
    until(
      () =>
        app.run(
          (done, sel) => done([...document.querySelectorAll(sel)].find((e) => e.getClientRects().length > 0) ?? null),
          selector,
        ),
      Boolean,
      { what: selector },
    );
  const menuTitle = (app, key) => el(app, `[data-vhx-menu="${key}"]`);
  const menuEntry = (app, key) => el(app, `[data-vhx-menu-entry="${key}"]`);

  async function shots(app) {
    for (const lang of ["en", "nb"]) {
      if (lang === "nb") {
        await app.click(await el(app, "[data-vhx-language]"));
        await until(
          () => app.run((done) => done(document.documentElement.lang)),
          (l) => l === "no",
          {
            what: "the Norwegian page",
          },
        );
      }
      await saveScreen(app, `layout-sidebar-expanded-${lang}`);
      await app.click(await el(app, "[data-vhx-sidebar-toggle]"));
      await until(() => pageState(app), Boolean);
      await sleep(400); // the width's animation
      await saveScreen(app, `layout-sidebar-collapsed-${lang}`);
      await app.click(await el(app, "[data-vhx-sidebar-toggle]"));
      await sleep(400);
      await app.click(await menuTitle(app, "menu.file"));
      await until(() => app.run((done) => done(document.querySelector('[role="menu"]') !== null)), Boolean, {
        what: "the open File menu",
      });
      await saveScreen(app, `file-menu-${lang}`);
      await app.run((done) => done(document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))));
    }
    await app.click(await el(app, "[data-vhx-language]"));
  }

  async function editCopyPaste(app) {
    await app.run((done) => {
      for (const id of ["vhx-copy-a", "vhx-copy-b"]) {
        const input = document.createElement("input");
        input.id = id;
        input.style.cssText = "position:fixed;bottom:60px;left:" + (id.endsWith("a") ? 300 : 600) + "px;z-index:9";
        document.body.append(input);
      }
      const a = document.getElementById("vhx-copy-a");
      a.value = "copied from A";
      a.focus();
      a.setSelectionRange(0, 6);
      done(true);
    });
    await app.click(await menuTitle(app, "menu.edit"));
    await app.click(await menuEntry(app, "menu.editCopy"));
    await app.run((done) => {
      const b = document.getElementById("vhx-copy-b");
      b.value = "B: ";
      b.focus();
      b.setSelectionRange(3, 3);
      done(true);
    });
    await app.click(await menuTitle(app, "menu.edit"));
    await app.click(await menuEntry(app, "menu.editPaste"));
    const pasted = await until(
      () => app.run((done) => done(document.getElementById("vhx-copy-b").value)),
      (v) => v !== "B: ",
      { what: "the pasted text" },
    );
    assert.equal(pasted, "B: copied");
  }

  async function windowButtons(app) {
    const maximised = () => app.invoke("plugin:window|is_maximized", {}).then((r) => r.ok);
    const icon = () =>
      app.run((done) => done(document.querySelector('[data-vhx-window="maximize"]').dataset.maximized));
    const start = await maximised();
    await app.click(await el(app, '[data-vhx-window="maximize"]'));
    await until(maximised, (m) => m === !start, { what: "the maximise button to toggle" });
    // the icon follows the window's state after the resize
    await until(icon, (v) => v === String(!start), { what: "the maximise icon" });
    await app.click(await el(app, '[data-vhx-window="maximize"]'));
    await until(maximised, (m) => m === start, { what: "the restore" });

    const id = xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n")[0];
    await app.click(await el(app, '[data-vhx-window="minimize"]'));
    const hidden = () => {
      const r = spawnSyncOut("xprop", ["-id", id, "_NET_WM_STATE"]);
      return r.includes("_NET_WM_STATE_HIDDEN");
    };
    await until(async () => hidden(), Boolean, { what: "the window to be minimised" });
    await app.invoke("plugin:window|unminimize", {});
    await until(async () => !hidden(), Boolean, { what: "the window back" });

    // close ends the main window (and with it the program's only shown window)
    // the driver may report the click as failed, as the window goes away under it
    await app.click(await el(app, '[data-vhx-window="close"]')).catch(() => undefined);
    await until(async () => xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.trim() === "", Boolean, {
      what: "the window to close",
    });
  }
}

function spawnSyncOut(cmd, args) {
  return spawnSync(cmd, args, { encoding: "utf8" }).stdout ?? "";
}
