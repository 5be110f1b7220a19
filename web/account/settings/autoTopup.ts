// The account's automatic top-up switch on the web API. The server does the buying; the client
// reads and writes the switch, and queues a write that hit a temporary failure.
import { getAccessToken } from "@/lib/authService";
import { errorText } from "@/lib/bridge";
import { httpRequest } from "@/lib/http";
import { dropQueuedOutbox, enqueueOutbox, type OutboxRequest } from "@/lib/outbox";
import { isRecord, parseJson } from "@/lib/webRead";
import { getWebApiBase } from "@/store/settingsStore";

export interface AutoTopupConfig {
  enabled: boolean;
  triggerUsd: number;
}

export interface AutoTopupSaveResult {
  ok: boolean;
  status: number;
  error?: string;
  message?: string;
}

const PATH = "/api/me/autotopup";
const KIND = "autotopup";

const present = (v: unknown) => v !== undefined && v !== null;

/** The switch as the server holds it, or null (no token, no endpoint, any failure). */
export async function fetchAutoTopup(): Promise<AutoTopupConfig | null> {
  const token = await getAccessToken();
  if (!token) return null;
  try {
    const res = await httpRequest(getWebApiBase() + PATH, {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
    });
    if (res.status < 200 || res.status > 299) return null;
    const body: unknown = JSON.parse(res.body);
    if (!isRecord(body)) return null;
    const enabled = present(body.enabled) ? body.enabled : body.Enabled;
    const trigger = present(body.trigger_usd) ? body.trigger_usd : body.TriggerUsd;
    const triggerUsd = Number(trigger ?? 0);
    return { enabled: Boolean(enabled), triggerUsd: Number.isFinite(triggerUsd) ? triggerUsd : 0 };
  } catch {
    return null;
  }
}

const textMember = (r: Record<string, unknown>, a: string, b: string): string | undefined => {
  const v = present(r[a]) ? r[a] : r[b];
  return typeof v === "string" ? v : undefined;
};

// Only a failure the server may get over by itself is worth replaying.
const retryable = (status: number) => status >= 500 || status === 408 || status === 429;

/**
 * Writes the switch. An accepted write drops a still-waiting older state, so a replay cannot undo
 * it; a temporary failure or a request that never went out queues the new state.
 */
export async function saveAutoTopup(enabled: boolean): Promise<AutoTopupSaveResult> {
  const token = await getAccessToken();
  if (!token) return { ok: false, status: 0, error: "no_token" };
  const queued: OutboxRequest = { endpoint: PATH, method: "PUT", body: { enabled }, kind: KIND, dedupeKey: KIND };
  try {
    const res = await httpRequest(getWebApiBase() + PATH, {
      method: "PUT",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ enabled }),
    });
    if (res.status >= 200 && res.status <= 299) {
      await dropQueuedOutbox(KIND, KIND).catch((e: unknown) =>
        console.warn("[autoTopup] could not drop the queued state:", errorText(e)),
      );
      return { ok: true, status: res.status };
    }
    const parsed = parseJson(res.body);
    const body = isRecord(parsed) ? parsed : {};
    const error = textMember(body, "error", "Error");
    const message = textMember(body, "message", "Message");
    console.warn("[autoTopup] PUT failed", { status: res.status, error, message, body: res.body });
    if (retryable(res.status)) await enqueueOutbox(queued);
    const result: AutoTopupSaveResult = { ok: false, status: res.status };
    if (error !== undefined) result.error = error;
    if (message !== undefined) result.message = message;
    return result;
  } catch (e) {
    console.warn("[autoTopup] PUT threw, queueing for retry", errorText(e));
    await enqueueOutbox(queued);
    return { ok: false, status: 0, error: "network_queued" };
  }
}
