// Which model answered, and why the gateway routed there.
import { Zap } from "lucide-react";

export function ModelTag({ modelUsed, routingReason }: { modelUsed?: string; routingReason?: string }) {
  if (!modelUsed) return null;
  return (
    <div
      data-testid="model-tag"
      className="flex items-center gap-1 text-[11px] text-varn-light-muted dark:text-varn-dark-muted"
    >
      <Zap size={10} className="text-varn-accent" />
      <span className="font-mono">{modelUsed}</span>
      {routingReason && <span className="italic">— {routingReason}</span>}
    </div>
  );
}
