// The window's wiring, done once at start-up before anything else: the services get what stands
// above them (the stores' logout resets, the screens' database seeders), and the services that do
// the work of a setting's change start following the settings store.
import { followApiSettingChanges } from "@/lib/apiSettingsSync";
import { setDbSeeders } from "@/lib/dbSeeders";
import { setLogoutResets } from "@/lib/logoutResets";
import { followProviderKeyChanges } from "@/lib/providerKeys";
import { followSecretSettings } from "@/lib/settingsSecrets";
import { LOGOUT_RESETS } from "@/store/logoutResets";

// Every database open ends with the built-in help content, then the lab's test definitions; each
// service is loaded on demand.
const DB_SEEDERS = [
  async () => (await import("./help/helpService")).seedHelpContent(),
  async () => (await import("@/lab/labTestService")).seedLabTestDefinitions(),
];

/** Wires the window's services; answers the function that undoes it. */
export function wireServices(): () => void {
  setDbSeeders(DB_SEEDERS);
  setLogoutResets(LOGOUT_RESETS);
  // the credential store first, then the web API, as a setter did them before
  const stops = [followSecretSettings(), followProviderKeyChanges(), followApiSettingChanges()];
  return () => {
    for (const stop of stops) stop();
  };
}
