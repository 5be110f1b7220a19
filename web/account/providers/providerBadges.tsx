// The pieces both providers screens share: the key state of a provider, its type badge and prices.
import { Check, CircleMinus, TriangleAlert, X } from "lucide-react";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import type { RemoteProviderKey } from "@/lib/providerKeys";
import type { ProviderType } from "@/lib/providersApi";

export type KeyState = "none" | "inactive" | "ok" | "invalid" | "rateLimit" | "network" | "untested";

export function keyState(key: Pick<RemoteProviderKey, "active" | "lastTestStatus"> | null | undefined): KeyState {
  if (!key) return "none";
  if (!key.active) return "inactive";
  switch (key.lastTestStatus) {
    case "ok":
      return "ok";
    case "invalid":
      return "invalid";
    case "rate_limit":
      return "rateLimit";
    case "network_error":
      return "network";
    default:
      return "untested";
  }
}

const STATE: Record<Exclude<KeyState, "none">, { key: TranslationKey; colour: string }> = {
  inactive: { key: "providers.statusInactive", colour: "text-varn-light-muted dark:text-varn-dark-muted" },
  ok: { key: "providers.statusOk", colour: "text-varn-success" },
  invalid: { key: "providers.statusInvalid", colour: "text-varn-danger" },
  rateLimit: { key: "providers.statusRateLimit", colour: "text-varn-warning" },
  network: { key: "providers.statusNetwork", colour: "text-varn-warning" },
  untested: { key: "providers.statusUntested", colour: "text-varn-light-muted dark:text-varn-dark-muted" },
};

/** "$" and the price with exactly six decimals. */
export const formatPricePer1k = (usd: number) => "$" + usd.toFixed(6);

export function ProviderKeyStatusBadge(props: { keyRecord: RemoteProviderKey | undefined }) {
  const { t } = useTranslate();
  const s = keyState(props.keyRecord);
  if (s === "none") return <span className="text-varn-light-muted dark:text-varn-dark-muted">—</span>;
  const look = STATE[s];
  return <span className={"rounded-full border border-current px-2 py-0.5 text-xs " + look.colour}>{t(look.key)}</span>;
}

export function ProviderKeyStatusLine(props: { keyRecord: RemoteProviderKey }) {
  const { t } = useTranslate();
  const s = keyState(props.keyRecord);
  if (s === "none") return null;
  const look = STATE[s];
  const Icon =
    s === "ok"
      ? Check
      : s === "invalid"
        ? X
        : s === "rateLimit" || s === "network"
          ? TriangleAlert
          : s === "untested"
            ? CircleMinus
            : null;
  return (
    <span className={"inline-flex items-center gap-1 text-xs " + look.colour}>
      {Icon && <Icon size={12} aria-hidden />}
      {t(look.key)}
    </span>
  );
}

export function ProviderTypeBadge(props: { type: ProviderType | undefined }) {
  const { t } = useTranslate();
  if (!props.type) return <span className="text-varn-light-muted dark:text-varn-dark-muted">—</span>;
  const [key, look]: [TranslationKey, string] =
    props.type === "llm"
      ? ["providers.typeLlm", "border-varn-light-border dark:border-varn-dark-border"]
      : props.type === "aggregator"
        ? ["providers.typeAggregator", "border-varn-accent/50 text-varn-accent"]
        : ["providers.typeProxy", "border-varn-warning/50 text-varn-warning"];
  return <span className={"rounded-full border px-2 py-0.5 text-xs " + look}>{t(key)}</span>;
}
