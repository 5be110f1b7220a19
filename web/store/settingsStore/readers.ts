// Readers of the settings that the services share, and the store's re-hydration.
import { DEFAULT_AUTH_URL, gatewayEndpoint, MAKER_WEB_ORIGIN } from "@/lib/endpoints";
import { SETTINGS_STORAGE_KEY } from "./saved";
import { useSettingsStore } from "./store";

/** Re-reads "vhx-settings" and merges it over the current state. */
export function rehydrateSettings(): Promise<void> {
  return Promise.resolve(useSettingsStore.persist.rehydrate());
}

/**
 * Follows changes that another window makes to the settings: on the web view's "storage" event
 * for the item (or for a cleared storage) the store is re-hydrated. Answers the function that stops it.
 */
export function followSettingsOfOtherWindows(): () => void {
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || e.key.startsWith(SETTINGS_STORAGE_KEY)) void rehydrateSettings();
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

/** The web API's base: the scheme and host of `authUrl`, without a trailing slash. */
export function getWebApiBase(): string {
  const authUrl = useSettingsStore.getState().authUrl || DEFAULT_AUTH_URL;
  try {
    const u = new URL(authUrl);
    return `${u.protocol}//${u.host}`;
  } catch {
    return MAKER_WEB_ORIGIN;
  }
}

/** The gateway endpoint to use: the setting `varnEndpoint`, or the default one when it is empty. */
export function getGatewayEndpoint(): string {
  return gatewayEndpoint(useSettingsStore.getState().varnEndpoint);
}

/** The sign-in authority: the web API's base followed by "/". */
export function getOidcAuthority(): string {
  return getWebApiBase() + "/";
}
