// The application root mounted on the test rig's bridge: a data directory, the scripted web, a
// program with its windows, and the page rendered under the router as the program sets it up.
import { vi } from "vitest";
import { createTestBridge, createTestProgram, installBridge, type TestBridge, type TestProgram } from "./bridge";
import { captureConsole, tempDataDir } from "./helpers";
import { createWeb, until, type Web } from "./services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

export interface AppRig {
  data: ReturnType<typeof tempDataDir>;
  web: Web;
  program: TestProgram;
  bridge: TestBridge;
  log: ReturnType<typeof captureConsole>;
}

let unmount: (() => void) | null = null;

/** A fresh data directory, web and program, with the bridge installed and the console captured. */
export function startApp(): AppRig {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  localStorage.clear();
  sessionStorage.clear();
  const data = tempDataDir();
  const web = createWeb();
  const program = createTestProgram(data.dir);
  const bridge = createTestBridge({ dataDir: data.dir, program, http: (r) => web.handle(r) });
  installBridge(bridge);
  const log = captureConsole();
  document.body.innerHTML = '<div id="root"></div>';
  return { data, web, program, bridge, log };
}

/** Unmounts the page, lets its start-up work run to its end, and closes the program. */
export async function stopApp({ data, program, bridge, log }: AppRig): Promise<void> {
  unmountApp();
  for (let last = -1; last !== bridge.calls.length;) {
    last = bridge.calls.length;
    await new Promise((r) => setTimeout(r, 50));
  }
  log.restore();
  for (const w of [...program.windows]) await w.close();
  installBridge(undefined);
  data.remove();
}

/**
 * Renders the application root on fresh modules, in `language` when one is given; with
 * `untilOpened`, until the page's first use of the database has opened it.
 */
export async function mountApp(language?: "en" | "nb", { untilOpened = false } = {}) {
  vi.resetModules();
  const React = await import("react");
  const { createRoot } = await import("react-dom/client");
  const { MemoryRouter } = await import("react-router");
  const { App } = await import("@/shell/App");
  const settings = await import("@/store/settingsStore");
  if (language) settings.useSettingsStore.setState({ language });
  const root = createRoot(document.getElementById("root") as HTMLElement);
  const opened = performance.getEntriesByName("vhx:db-open").length;
  await React.act(async () =>
    // the router as the page sets it up (navigations without transitions)
    root.render(
      React.createElement(MemoryRouter, { initialEntries: ["/"], useTransitions: false }, React.createElement(App)),
    ),
  );
  if (untilOpened) await until(() => performance.getEntriesByName("vhx:db-open").length > opened, "the database open");
  unmount = () => React.act(() => root.unmount());
  return { React, settings };
}

/** Unmounts the page mounted last, if it is still mounted. */
export function unmountApp(): void {
  unmount?.();
  unmount = null;
}
