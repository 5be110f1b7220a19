// The outbox's waiting and failed writes, counted every 5 s; a click sends them now.
import { CloudUpload } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { countFailedOutbox, countPendingOutbox, drainOutbox } from "@/lib/outbox";
import { useTranslate } from "@/shell/useTranslate";

// both counts, or null when either fails (the last counts then stand)
async function readCounts(): Promise<{ pending: number; failed: number } | null> {
  try {
    const [pending, failed] = await Promise.all([countPendingOutbox(), countFailedOutbox()]);
    return { pending, failed };
  } catch {
    return null;
  }
}

export function OutboxIndicator({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslate();
  const [counts, setCounts] = useState({ pending: 0, failed: 0 });
  const [busy, setBusy] = useState(false);

  const recount = useCallback(
    () =>
      readCounts().then((c) => {
        if (c) setCounts(c);
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    // a hidden window shows no count: its ticks read nothing, and it counts again when shown
    const tick = () => {
      if (document.hidden) return;
      void readCounts().then((c) => {
        if (c && live) setCounts((old) => (old.pending === c.pending && old.failed === c.failed ? old : c));
      });
    };
    tick();
    const timer = setInterval(tick, 5_000);
    document.addEventListener("visibilitychange", tick);
    return () => {
      live = false;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", tick);
    };
  }, []);

  if (counts.pending === 0 && counts.failed === 0) return null;
  const failed = counts.failed > 0;
  const label = failed
    ? t("outbox.failedCount").replace("{n}", String(counts.failed))
    : t("outbox.pendingCount").replace("{n}", String(counts.pending));
  const tooltip = failed ? t("outbox.failedTooltip") : t("outbox.pendingTooltip");
  const onClick = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await drainOutbox();
    } catch {
      // the rows stay and are counted again
    }
    await recount();
    setBusy(false);
  };
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={collapsed ? label : undefined}
      data-vhx-outbox={failed ? "failed" : "pending"}
      onClick={() => void onClick()}
      className={`mx-2 flex items-center gap-2 rounded px-2 py-1.5 text-xs ${
        failed ? "bg-varn-danger/15 text-varn-danger" : "bg-varn-warning/15 text-varn-warning"
      }`}
    >
      <CloudUpload size={14} className={busy ? "animate-spin" : ""} />
      {!collapsed && <span className="truncate">{label}</span>}
    </button>
  );
}
