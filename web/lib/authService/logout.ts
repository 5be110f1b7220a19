// Ending a session: the tokens' logout, and the whole window's logout with its audit row, the
// stores' resets and the way back to the sign-in route.
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { logAuditEvent } from "../auditService";
import { errorText } from "../bridge";
import { deleteCredential } from "../credentials";
import { logoutResets } from "../logoutResets";
import { getOidcAuthority, useSettingsStore } from "@/store/settingsStore";
import { OIDC_CLIENT_ID, OIDC_REDIRECT_URI, OIDC_SCOPE, clearStoredTokens } from "./tokens";
import { stopSilentRenewTimer } from "./renewal";

/** Stops renewal and deletes the tokens, the expiry and the gateway key. */
export async function logout(): Promise<void> {
  stopSilentRenewTimer();
  await clearStoredTokens();
  try {
    const { OidcClient, WebStorageStateStore } = await import("oidc-client-ts");
    const client = new OidcClient({
      authority: getOidcAuthority(),
      client_id: OIDC_CLIENT_ID,
      redirect_uri: OIDC_REDIRECT_URI,
      response_type: "code",
      scope: OIDC_SCOPE,
      stateStore: new WebStorageStateStore({ store: sessionStorage }),
    });
    await client.clearStaleState();
  } catch (e) {
    console.warn("[auth] clearStaleState on logout failed:", errorText(e));
  }
}

/**
 * Ends the session for the whole window: the audit row, the tokens, the gateway key, the stores'
 * in-memory user data, then the sign-in route. Each step's failure is logged and the next runs.
 * Saved preferences, provider-key credentials and the database's settings rows stay.
 */
export async function performLogout(navigate: (to: string, options?: { replace?: boolean }) => void): Promise<void> {
  try {
    await logAuditEvent("auth", "auth.logout");
  } catch {
    // the audit never fails its caller
  }
  try {
    await logout();
  } catch (e) {
    console.warn("[performLogout] authService.logout failed:", errorText(e));
  }
  try {
    await deleteCredential("VARN_API_KEY");
  } catch (e) {
    console.warn("[performLogout] keychain purge failed:", errorText(e));
  }
  for (const reset of logoutResets()) {
    try {
      await reset();
    } catch (e) {
      console.warn("[performLogout] store reset failed:", errorText(e));
    }
  }
  try {
    const settings = useSettingsStore.getState();
    settings.setConnectedToTolmar(false);
    settings.setVarnApiKey("");
    useSettingsStore.setState({
      userEmail: "",
      userName: "",
      creditBalance: 0,
      enterpriseDiscountPct: null,
      enterpriseDiscountReason: null,
      enterpriseDiscountSetAt: null,
      sessionWarning: false,
      welcomeBackPending: false,
      rateLimitInfo: null,
      showLogoutConfirm: false,
      providerKeys: [],
    });
  } catch (e) {
    console.warn("[performLogout] settings reset failed:", errorText(e));
  }
  navigate("/onboarding", { replace: true });
}

/** The logout action; the hook needs the router. */
export function usePerformLogout(): () => Promise<void> {
  const navigate = useNavigate();
  return useCallback(() => performLogout(navigate), [navigate]);
}

/** An action that opens the logout confirmation. */
export function useRequestLogout(): () => void {
  return useCallback(() => useSettingsStore.getState().setShowLogoutConfirm(true), []);
}
