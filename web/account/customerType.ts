// The account's customer type ("credit": Varn credits, "api": own provider keys) stored with the
// web API. A switch changes what the account may use, so the cached billing settings and allowed
// models are dropped and the model lists read again.
import { getAccessToken } from "@/lib/authService";
import { invalidateAllowedModels } from "@/lib/allowedModels";
import { invalidateBillingSettings, type CustomerType } from "@/lib/billingSettings";
import { errorText } from "@/lib/bridge";
import { httpRequest } from "@/lib/http";
import { invalidateAllowedModelsRich } from "@/lib/providersApi";
import { useModelStore } from "@/store/modelStore";
import { getWebApiBase } from "@/store/settingsStore";

/** Stores the customer type; true on a 2xx answer, false on anything else. Never throws. */
export async function setCustomerType(customerType: CustomerType): Promise<boolean> {
  try {
    const token = await getAccessToken();
    if (!token) return false;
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
    const models = useModelStore.getState();
    await models.loadAllowedModels();
    await models.loadModels();
  } catch (e) {
    console.warn("[customerType] cache invalidation/reload after switch failed:", errorText(e));
  }
  return true;
}

/** The welcome screen's name for the same call. */
export const saveCustomerType = setCustomerType;
