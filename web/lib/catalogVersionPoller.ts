// Asks the web API for the catalog's version every 30 s while the window is visible and on focus;
// a new version drops the allowed-model caches and calls back the one who started the polling, who
// reloads the model lists.
import { httpRequest } from "./http";
import { invalidateAllowedModels } from "./allowedModels";
import { invalidateAllowedModelsRich } from "./providersApi";
import { errorText } from "./bridge";
import { getWebApiBase } from "@/store/settingsStore";

const INTERVAL_MS = 30_000;

let timer: ReturnType<typeof setInterval> | null = null;
let lastVersion = "";
let polling = false;
let focusInstalled = false;
let onNewVersion: () => Promise<void> = async () => undefined;

async function reload(): Promise<void> {
  invalidateAllowedModels();
  invalidateAllowedModelsRich();
  try {
    await onNewVersion();
  } catch (e) {
    console.warn("[catalogVersionPoller] reload failed:", errorText(e));
  }
}

async function poll(): Promise<void> {
  if (polling) return;
  polling = true;
  try {
    const res = await httpRequest(getWebApiBase() + "/api/catalog/v1/version", {
      headers: { Accept: "application/json" },
    });
    if (res.status !== 200) return;
    const version = (JSON.parse(res.body) as { version?: unknown } | null)?.version;
    if (version === undefined || version === null || version === "") return;
    const v = String(version);
    if (lastVersion === "") {
      lastVersion = v;
      return;
    }
    if (v === lastVersion) return;
    lastVersion = v;
    await reload();
  } catch {
    // a failed poll is retried on the next tick
  } finally {
    polling = false;
  }
}

/** Starts the polling; `reloadModels` is called after the caches are dropped for a new version. */
export function startCatalogVersionPolling(reloadModels: () => Promise<void>): void {
  onNewVersion = reloadModels;
  if (timer !== null) return;
  void poll();
  timer = setInterval(() => {
    if (document.visibilityState === "visible") void poll();
  }, INTERVAL_MS);
  if (!focusInstalled) {
    focusInstalled = true;
    window.addEventListener("focus", () => void poll());
  }
}

export function stopCatalogVersionPolling(): void {
  if (timer !== null) clearInterval(timer);
  timer = null;
  lastVersion = "";
}
