// The background renewals a gateway refusal starts: a rejected gateway key, an expired session.
import { fetchVarnKey, refreshTokens } from "@/lib/authService";
import { errorText } from "@/lib/bridge";
import { CREDENTIALS, deleteCredential } from "@/lib/credentials";
import { useSettingsStore } from "@/store/settingsStore";
import type { Translate } from "./messages";

/**
 * Replaces a rejected gateway key with a fresh one from the web site and answers the notice to
 * show. Logs only whether there was a key and how long it was, never any of its characters.
 */
export async function renewGatewayKey(t: Translate): Promise<string> {
  const settings = useSettingsStore.getState();
  const old = settings.varnApiKey;
  console.warn(`[InputBar] gateway key rejected (had a key: ${old ? "yes" : "no"}, length ${old.length}); renewing`);
  await deleteCredential(CREDENTIALS.gatewayKey);
  settings.setVarnApiKey("");
  const fresh = await fetchVarnKey();
  console.warn(`[InputBar] gateway key renewal answered a key of length ${fresh?.length ?? 0}`);
  if (!fresh) return t("chat.varnKeyFetchFailed");
  if (fresh === old) return t("chat.varnKeySameAsOld");
  useSettingsStore.getState().setVarnApiKey(fresh);
  return t("chat.varnKeyRefreshedRetry");
}

export function renewSession(): void {
  void refreshTokens().catch((e) => {
    console.warn("[InputBar] silent renew failed after 401:", errorText(e));
    useSettingsStore.getState().setSessionWarning(true);
  });
}
