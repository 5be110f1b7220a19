// Reachability of the web API: its health endpoint probed at start, every 30 s, on focus and when
// the web view says the network came back; the web view's "offline" event counts at once.
import { useEffect, useRef, useState } from "react";
import { commands, hasBridge } from "./bridge";
import { getWebApiBase, useSettingsStore } from "@/store/settingsStore";

export type ConnectivityStatus = "online" | "offline" | "checking";

const PROBE_LIMIT_MS = 5_000;
const PROBE_INTERVAL_MS = 30_000;
const RECONNECTED_MS = 4_000;

async function attempt(url: string): Promise<boolean> {
  if (hasBridge()) {
    try {
      const res = await commands.httpRequest({ url, method: "GET", headers: {}, body: null });
      // an answer that demands sign-in or refuses still comes from a reachable server
      return res.status >= 200 && res.status <= 499;
    } catch {
      // the command failed: the web view's own request below
    }
  }
  try {
    const res = await fetch(url, { method: "GET" });
    return (res.status >= 200 && res.status <= 299) || res.status === 401;
  } catch {
    return false;
  }
}

/** One probe of the health endpoint: true for reachable. Never fails; 5 s without an answer is false. */
export function probeHealth(): Promise<boolean> {
  const url = getWebApiBase() + "/api/health";
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => resolve(false), PROBE_LIMIT_MS);
  });
  return Promise.race([attempt(url), limit]).finally(() => clearTimeout(timer));
}

const networkUp = () => typeof navigator === "undefined" || navigator.onLine !== false;

/** The connectivity state of the window: the shown status and whether the reconnected box shows. */
export function useConnectivity(): { status: ConnectivityStatus; showReconnected: boolean } {
  const [status, setStatus] = useState<ConnectivityStatus>(() => (networkUp() ? "online" : "offline"));
  const [showReconnected, setShowReconnected] = useState(false);
  const statusRef = useRef(status);
  const settled = useRef<"online" | "offline">(status === "online" ? "online" : "offline");
  // only the newest probe (or event) decides: an older probe settling later changes nothing
  const sequence = useRef(0);
  const reconnectedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const authUrl = useSettingsStore((s) => s.authUrl);

  useEffect(() => {
    const probes = sequence;
    const show = (s: ConnectivityStatus) => {
      statusRef.current = s;
      setStatus(s);
    };
    const settle = (s: "online" | "offline") => {
      const before = settled.current;
      settled.current = s;
      show(s);
      useSettingsStore.getState().setKq1Reachable(s === "online");
      if (before === "offline" && s === "online") {
        setShowReconnected(true);
        if (reconnectedTimer.current !== null) clearTimeout(reconnectedTimer.current);
        reconnectedTimer.current = setTimeout(() => {
          reconnectedTimer.current = null;
          setShowReconnected(false);
        }, RECONNECTED_MS);
      }
    };
    const goOffline = () => {
      sequence.current++;
      settle("offline");
    };
    const check = async () => {
      if (!networkUp()) return goOffline();
      const mine = ++sequence.current;
      if (statusRef.current !== "online") show("checking");
      const up = await probeHealth();
      if (mine !== sequence.current) return;
      settle(up ? "online" : "offline");
    };
    const onCheck = () => void check();
    void check();
    const interval = setInterval(onCheck, PROBE_INTERVAL_MS);
    window.addEventListener("online", onCheck);
    window.addEventListener("focus", onCheck);
    window.addEventListener("offline", goOffline);
    return () => {
      probes.current++;
      clearInterval(interval);
      window.removeEventListener("online", onCheck);
      window.removeEventListener("focus", onCheck);
      window.removeEventListener("offline", goOffline);
    };
  }, [authUrl]);

  useEffect(
    () => () => {
      if (reconnectedTimer.current !== null) clearTimeout(reconnectedTimer.current);
    },
    [],
  );

  return { status, showReconnected };
}
