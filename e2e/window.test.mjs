// The frameless main window under a window manager: opened maximised, restored to 1200 x 800,
// resized from its edges but never below 900 x 600, moved by the page's drag region.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { launch, xdotool, sleep, stopProcess } from "./lib/harness.mjs";

function geometry(id) {
  const m = /Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+)/s.exec(xdotool("getwindowgeometry", id).out);
  const [x, y, w, h] = m.slice(1).map(Number);
  return { x, y, w, h };
}

async function drag(fromX, fromY, toX, toY) {
  xdotool("mousemove", String(fromX), String(fromY));
  await sleep(150);
  xdotool("mousedown", "1");
  await sleep(150);
  xdotool("mousemove", String(Math.round((fromX + toX) / 2)), String(Math.round((fromY + toY) / 2)));
  await sleep(100);
  xdotool("mousemove", String(toX), String(toY));
  await sleep(250);
  xdotool("mouseup", "1");
  await sleep(400);
}

test("the main window's frame: maximised, restored size, edge resize with its minimum, drag region", async () => {
  const wm = spawn("openbox", [], { stdio: "ignore" });
  await sleep(800);
  const app = await launch();
  try {
    await app.waitFor(() => document.querySelector("[data-vhx-drag-region]") !== null);
    await sleep(500);
    assert.deepEqual(await app.invoke("plugin:window|is_maximized", {}), { ok: true });
    await app.invoke("plugin:window|toggle_maximize", {});
    await sleep(800);
    assert.deepEqual(await app.invoke("plugin:window|is_maximized", {}), { ok: false });
    const id = xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n")[0];
    const restored = geometry(id);
    assert.deepEqual([restored.w, restored.h], [1200, 800]);

    // right edge outwards: wider
    await drag(restored.x + restored.w - 2, restored.y + 400, restored.x + restored.w + 80, restored.y + 400);
    const wider = geometry(id);
    assert.ok(wider.w > restored.w + 40, `width grew from ${restored.w} to ${wider.w}`);

    // right edge far inwards: stops at the minimum width
    await drag(wider.x + wider.w - 2, wider.y + 400, wider.x + 200, wider.y + 400);
    assert.equal(geometry(id).w, 900);

    // the page's drag region moves the window: the strip along the top of the sign-in screen, left of
    // the connectivity box at the top centre
    const before = geometry(id);
    await drag(before.x + 60, before.y + 18, before.x + 180, before.y + 88);
    const after = geometry(id);
    assert.ok(
      after.x - before.x > 60 && after.y - before.y > 30,
      `moved from ${JSON.stringify(before)} to ${JSON.stringify(after)}`,
    );
    assert.equal(after.w, 900);
  } finally {
    await app.quit();
    await stopProcess(wm.pid, 0);
  }
});
