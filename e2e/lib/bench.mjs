// Steps the benchmarks of the program share once it is signed in.
import { sleep } from "./harness.mjs";

// Marks the welcome screen done (with any further settings in `state`), opens the page afresh and
// waits for the layout; the mark is written again as the page goes, after the last write of the
// running store. On a timeout, prints where the page stands before failing.
export async function reloadPastWelcome(app, { state = {}, timeoutMs = 20000 } = {}) {
  await app.run((done, extra) => {
    const write = () => {
      const stored = JSON.parse(localStorage.getItem("vhx-settings") ?? '{"state":{},"version":0}');
      stored.state = { ...stored.state, welcomeCompleted: true, ...extra };
      localStorage.setItem("vhx-settings", JSON.stringify(stored));
    };
    write();
    addEventListener("pagehide", write);
    location.reload();
    done(true);
  }, state);
  await sleep(500);
  await app
    .waitFor(() => document.querySelector("[data-vhx-layout]"), timeoutMs)
    .catch(async (e) => {
      console.log(await app.run((done) => done(location.pathname + " " + document.body.innerText.slice(0, 300))));
      throw e;
    });
}

// Enters `path` in the page and answers the milliseconds until at least `count` elements match
// `selector`.
export const timeRoute = (app, path, selector, count) =>
  app.run(
    (done, p, sel, n) => {
      const t0 = performance.now();
      history.pushState({}, "", p);
      dispatchEvent(new PopStateEvent("popstate"));
      const tick = () =>
        document.querySelectorAll(sel).length >= n ? done(performance.now() - t0) : requestAnimationFrame(tick);
      tick();
    },
    path,
    selector,
    count,
  );
