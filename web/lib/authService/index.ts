// Sign-in with the maker's OpenID Connect service and the tokens that come with it, the account's
// profile and gateway key, and logout.
export {
  clearStoredTokens,
  currentSubject,
  EXPIRES_AT_KEY,
  getAccessToken,
  getIdTokenClaims,
  isAuthenticated,
  OIDC_CLIENT_ID,
  OIDC_REDIRECT_URI,
  OIDC_SCOPE,
  persistTokens,
  refreshTokens,
  syncUserIdFromIdToken,
  type IdTokenClaims,
  type TokenResponse,
} from "./tokens";
export { cancelLogin, codeChallengeOf, login, storeSignInTokens } from "./signIn";
export { startSilentRenewTimer, stopSilentRenewTimer } from "./renewal";
export { logout, performLogout, usePerformLogout, useRequestLogout } from "./logout";
export {
  currentGatewayKey,
  fetchProfile,
  fetchVarnKey,
  maskSecrets,
  normaliseProfile,
  probeProfileEndpoint,
  probeVarnKeyEndpoint,
  type PreferredCurrency,
  type PreferredLanguage,
  type ProfileProbe,
  type UserProfile,
  type VarnKeyProbe,
} from "./profile";
