// Opens the maker's web pages (and other safe links) in the system browser.
import { getWebApiBase, useSettingsStore } from "@/store/settingsStore";
import { errorText, opener } from "./bridge";

export const TOLMAR_PATHS = {
  billing: "/Customer/Billing",
  profile: "/Customer/Profile",
  register: "/register",
  enterprise: "/enterprise",
  dashboard: "/Customer/Dashboard",
  providerKeys: "/Customer/ProviderKeys",
  proxyKeys: "/Customer/ProxyKeys",
  agentRegister: "/agent/register",
  agentDashboard: "/agent/dashboard",
} as const;

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const SAFE_SCHEMES = new Set(["https:", "http:", "mailto:"]);
const REGISTER_PATH = /(?:^|\/)(?:Account\/)?(?:register|Register)\b/;

/** The link as it is opened: the maker's own pages carry the language, the theme and, for sign-up, the app. */
function decorate(text: string, url: URL): string {
  let baseHost: string;
  try {
    baseHost = new URL(getWebApiBase()).host;
  } catch {
    return text;
  }
  if (url.host !== baseHost) return text;
  const { language, theme } = useSettingsStore.getState();
  url.searchParams.set("culture", language === "nb" ? "nb-NO" : "en-US");
  url.searchParams.set("theme", theme);
  if (REGISTER_PATH.test(url.pathname)) url.searchParams.set("app", "VHX");
  return url.href;
}

/** Opens a path of the maker's web site or an http, https or mailto URL; never throws. */
export async function openTolmarUrl(target: string): Promise<void> {
  const text = HAS_SCHEME.test(target) ? target : getWebApiBase() + target;
  let url: URL | null = null;
  try {
    url = new URL(text);
  } catch {
    // refused below
  }
  if (!url || !SAFE_SCHEMES.has(url.protocol)) {
    console.warn("[urls] refusing to open unsafe URL scheme:", text.slice(0, 60));
    return;
  }
  const link = decorate(text, url);
  try {
    await opener.openUrl(link);
  } catch (e) {
    console.warn("[urls] opening in the browser failed, trying a new window:", errorText(e));
    window.open(link, "_blank");
  }
}

/** Opens the web site's logout page, which returns to the given path. */
export function openTolmarUserLink(returnPath: string): Promise<void> {
  const query = new URLSearchParams({ ReturnUrl: returnPath });
  const email = useSettingsStore.getState().userEmail;
  if (email) query.append("vhxUser", email);
  return openTolmarUrl("/Account/Logout?" + query.toString());
}
