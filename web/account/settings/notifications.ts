// Which low-balance alerts the server e-mails to the user.
import { getAccessToken } from "@/lib/authService";
import { httpRequest } from "@/lib/http";
import { isRecord } from "@/lib/webRead";
import { getWebApiBase } from "@/store/settingsStore";

export interface NotificationPreferences {
  emailWarn: boolean;
  emailCritical: boolean;
  emailEmpty: boolean;
  emailBonusHalfBurned: boolean;
}

export const defaultNotificationPreferences: Readonly<NotificationPreferences> = Object.freeze({
  emailWarn: true,
  emailCritical: true,
  emailEmpty: true,
  emailBonusHalfBurned: false,
});

const PATH = "/api/me/notification-preferences";
const FIELDS = Object.keys(defaultNotificationPreferences) as (keyof NotificationPreferences)[];

/** The stored preferences (a field that is no boolean keeps its default), or null on any failure. */
export async function fetchNotificationPreferences(): Promise<NotificationPreferences | null> {
  const token = await getAccessToken();
  if (!token) return null;
  try {
    const res = await httpRequest(getWebApiBase() + PATH, {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
    });
    if (res.status < 200 || res.status > 299) return null;
    const body: unknown = JSON.parse(res.body);
    if (!isRecord(body)) return null;
    const out = { ...defaultNotificationPreferences };
    for (const f of FIELDS) if (typeof body[f] === "boolean") out[f] = body[f];
    return out;
  } catch {
    return null;
  }
}

export async function saveNotificationPreferences(p: NotificationPreferences): Promise<boolean> {
  const token = await getAccessToken();
  if (!token) return false;
  try {
    const res = await httpRequest(getWebApiBase() + PATH, {
      method: "PUT",
      headers: { Authorization: "Bearer " + token, Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({
        emailWarn: p.emailWarn,
        emailCritical: p.emailCritical,
        emailEmpty: p.emailEmpty,
        emailBonusHalfBurned: p.emailBonusHalfBurned,
      }),
    });
    return res.status >= 200 && res.status <= 299;
  } catch {
    return false;
  }
}
