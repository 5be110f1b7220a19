// Default endpoints, built from the host names the program is built with.
import build from "../../native/config/build.json";

/** The maker's web origin: scheme and host, no trailing slash. */
export const MAKER_WEB_ORIGIN = `https://${build.makerWebHost}`;

/** The default base URL of the gateway (no path). */
export const DEFAULT_VARN_ENDPOINT = `https://${build.gatewayApiHost}`;

/** The default sign-in URL of the web API. */
export const DEFAULT_AUTH_URL = `${MAKER_WEB_ORIGIN}/api/auth`;

/**
 * The gateway endpoint a setting stands for: the setting itself, or the default endpoint when it
 * is empty (or only blanks). Every decision about the gateway (its address, whether a base URL is
 * the gateway's, which headers go with a request) reads the endpoint through this.
 */
export function gatewayEndpoint(setting: string | null | undefined): string {
  return typeof setting === "string" && setting.trim() !== "" ? setting : DEFAULT_VARN_ENDPOINT;
}
