// The dashboard snapshot of a report screen: loaded at mount and on every manual refresh; a
// reload keeps the previous figures until the new ones arrive, a failure keeps them too.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "@/lib/bridge";
import { getDashboardSnapshot, type DashboardSnapshot } from "@/lib/dashboardService";
import { useManualRefresh } from "@/lib/refresh";

async function readSnapshot(): Promise<{ snapshot: DashboardSnapshot } | { error: string }> {
  try {
    return { snapshot: await getDashboardSnapshot() };
  } catch (e) {
    return { error: errorText(e) };
  }
}

/** `onError` must be stable (a state setter). */
export function useReportSnapshot(onError: (text: string) => void): {
  snapshot: DashboardSnapshot | null;
  loading: boolean;
} {
  const [snapshot, setSnapshot] = useState<DashboardSnapshot | null>(null);
  const [loading, setLoading] = useState(true);
  const live = useRef(true);

  const apply = useCallback(
    (r: { snapshot: DashboardSnapshot } | { error: string }) => {
      if (!live.current) return;
      if ("snapshot" in r) setSnapshot(r.snapshot);
      else onError(r.error);
      setLoading(false);
    },
    [onError],
  );

  useEffect(() => {
    live.current = true;
    void readSnapshot().then(apply);
    return () => {
      live.current = false;
    };
  }, [apply]);

  useManualRefresh(() => {
    setLoading(true);
    void readSnapshot().then(apply);
  });
  return { snapshot, loading };
}
