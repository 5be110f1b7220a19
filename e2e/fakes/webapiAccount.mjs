// The account screens' own web-API routes: the automatic top-up read, the customer type and the
// e-mail notification preferences. Wired into webApi() with its `authorized` and `record`.
import { isObject, json } from "./http.mjs";

const CUSTOMER_TYPES = ["api", "credit"];
const NOTIFICATION_FIELDS = ["emailWarn", "emailCritical", "emailEmpty", "emailBonusHalfBurned"];
export const DEFAULT_NOTIFICATIONS = Object.freeze({
  emailWarn: true,
  emailCritical: true,
  emailEmpty: true,
  emailBonusHalfBurned: false,
});

export function accountRoutes(world, { authorized, record }) {
  // the switch as the account holds it; the trigger is the account's, 5 USD when it names none
  authorized("GET", "/api/me/autotopup", (entry, account) =>
    json(200, { enabled: account.autoTopup === true, trigger_usd: account.autoTopupTriggerUsd ?? 5 }),
  );

  // the payment method; the billing-settings documents follow the last accepted one
  authorized("PUT", "/api/me/customer-type", (entry, account) => {
    const b = entry.json;
    if (!isObject(b) || !CUSTOMER_TYPES.includes(b.customer_type))
      return json(400, { error: "customer_type must be api or credit" });
    account.customerType = b.customer_type;
    for (const slot of Object.values(world.reads.billingSettings))
      if (isObject(slot.body)) slot.body.customer_type = b.customer_type;
    record(entry, account, { customerType: b.customer_type });
    return json(200, { customer_type: b.customer_type });
  });

  // which low-balance e-mails the account gets; `world.reads.notifications.status` 404 = not deployed
  world.reads.notifications = { status: 200 };
  authorized("GET", "/api/me/notification-preferences", (entry, account) => {
    if (world.reads.notifications.status !== 200) return json(world.reads.notifications.status, { error: "not here" });
    return json(200, { ...DEFAULT_NOTIFICATIONS, ...(account.notificationPreferences ?? {}) });
  });
  authorized("PUT", "/api/me/notification-preferences", (entry, account) => {
    if (world.reads.notifications.status !== 200) return json(world.reads.notifications.status, { error: "not here" });
    const b = entry.json;
    if (!isObject(b) || !NOTIFICATION_FIELDS.every((f) => typeof b[f] === "boolean"))
      return json(400, { error: "four booleans required" });
    account.notificationPreferences = Object.fromEntries(NOTIFICATION_FIELDS.map((f) => [f, b[f]]));
    record(entry, account, { notificationPreferences: account.notificationPreferences });
    return json(200, account.notificationPreferences);
  });
}
