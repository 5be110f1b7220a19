// The account's payment method on the web API: prepaid credits ("credit") or the user's own
// provider keys ("api"). The welcome screen and the billing tab both write it through here.
import { getAccessToken } from "@/lib/authService";
import { invalidateAllowedModels } from "@/lib/allowedModels";
import { invalidateBillingSettings, type CustomerType } from "@/lib/billingSettings";
import { errorText } from "@/lib/bridge";
import { httpRequest } from "@/lib/http";
import { invalidateAllowedModelsRich } from "@/lib/providersApi";
import { useModelStore } from "@/store/modelStore";
import { getWebApiBase } from "@/store/settingsStore";

/**
 * Stores the customer type; true when the server took it. The models the account may use follow
 * the type, so an accepted switch renews the billing and allowed-model caches. Never throws.
 */
export async function saveCustomerType(customerType: CustomerType): Promise<boolean> {
  const token = await getAccessToken();
  if (!token) return false;
  try {
    const res = await httpRequest(getWebApiBase() + "/api/me/customer-type", {
      method: "PUT",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ customer_type: customerType }),
    });
    if (res.status < 200 || res.status > 299) return false;
  } catch {
    return false;
  }
  try {
    invalidateBillingSettings();
    invalidateAllowedModels();
    invalidateAllowedModelsRich();
    await useModelStore.getState().loadAllowedModels();
    await useModelStore.getState().loadModels();
  } catch (e) {
    console.warn("[customerType] cache invalidation/reload after switch failed:", errorText(e));
  }
  return true;
}

export const setCustomerType = saveCustomerType;
