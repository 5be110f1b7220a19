// Default endpoints, built from the host names the program is built with.
import build from "../../native/config/build.json";

/** The maker's web origin: scheme and host, no trailing slash. */
export const MAKER_WEB_ORIGIN = `https://${build.makerWebHost}`;

/** The default base URL of the gateway (no path). */
export const DEFAULT_VARN_ENDPOINT = `https://${build.gatewayApiHost}`;

/** The default sign-in URL of the web API. */
export const DEFAULT_AUTH_URL = `${MAKER_WEB_ORIGIN}/api/auth`;
