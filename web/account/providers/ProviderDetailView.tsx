// One provider's models with their prices and, for own-key customers, the user's key for it.
import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { LoaderCircle } from "lucide-react";
import { fetchAllowedModelsRich, type AllowedModelsRich } from "@/lib/providersApi";
import { useTranslate } from "@/shell/useTranslate";
import { listRemoteProviderKeys, type RemoteProviderKey } from "@/lib/providerKeys";
import { card, fill, muted, page, wideColumn } from "../ui";
import { ProviderKeyStatusLine, ProviderTypeBadge, formatPricePer1k } from "./providerBadges";

const PREFIX = "/settings/providers/";

/**
 * The provider id of the address, decoded once; an escape that does not decode leaves the text as
 * it stands (it then names no provider).
 */
export function slugOfPath(pathname: string): string {
  const raw = pathname.startsWith(PREFIX) ? pathname.slice(PREFIX.length) : "";
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

export function ProviderDetailView() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const slug = slugOfPath(useLocation().pathname);
  const [result, setResult] = useState<{
    slug: string;
    rich: AllowedModelsRich | null;
    key: RemoteProviderKey | null;
  } | null>(null);

  useEffect(() => {
    if (!slug) return;
    let gone = false;
    void Promise.all([fetchAllowedModelsRich().catch(() => null), listRemoteProviderKeys().catch(() => null)]).then(
      ([list, keys]) => {
        if (!gone) setResult({ slug, rich: list, key: (keys ?? []).find((k) => k.provider === slug) ?? null });
      },
    );
    return () => {
      gone = true;
    };
  }, [slug]);

  // a new provider shows the spinner until its answers are in
  if (slug && result?.slug !== slug)
    return (
      <div className="flex h-full items-center justify-center">
        <LoaderCircle size={24} className="animate-spin text-varn-accent" aria-label={t("common.loading")} />
      </div>
    );

  const rich = result?.rich ?? null;
  const userKey = result?.key ?? null;
  const error = result && !result.rich ? t("providers.errorFetch") : "";
  const models = (rich?.models ?? []).filter((m) => m.provider_id === slug);
  const name = models[0]?.provider_name || slug;
  const type = models[0]?.provider_type;
  const isApi = rich?.customer_type === "api";
  const localTime = (iso: string) => new Date(iso).toLocaleString();

  return (
    <div className={page}>
      <div className={wideColumn}>
        <header>
          <div className="flex items-center gap-2">
            <h1 className="text-2xl font-semibold">{name}</h1>
            {type && <ProviderTypeBadge type={type} />}
          </div>
          {rich?.filtered_by && (
            <p className={"text-xs " + muted}>{fill(t("providers.filteredBy"), { "${label}": rich.filtered_by })}</p>
          )}
        </header>
        {error && (
          <div
            role="alert"
            className="rounded-lg border border-varn-danger/50 bg-varn-danger/10 p-3 text-sm text-varn-danger"
          >
            {error}
          </div>
        )}
        <section>
          <h2 className="mb-2 font-semibold">
            {t("providers.detailModelsHeader")} ({models.length})
          </h2>
          {models.length === 0 ? (
            <p className={"text-sm " + muted}>{t("providers.detailNoModels")}</p>
          ) : (
            <table className="w-full text-sm">
              <thead>
                <tr className={"text-left text-xs " + muted}>
                  <th className="p-2">{t("providers.modelCol.name")}</th>
                  <th className="p-2">{t("providers.modelCol.code")}</th>
                  <th className="p-2">{t("providers.modelCol.tier")}</th>
                  <th className="p-2 text-right">{t("providers.modelCol.input")}</th>
                  <th className="p-2 text-right">{t("providers.modelCol.output")}</th>
                </tr>
              </thead>
              <tbody>
                {models.map((m) => (
                  <tr key={m.id} className="border-t border-varn-light-border dark:border-varn-dark-border">
                    <td className="p-2">{m.display_name}</td>
                    <td className="p-2 font-mono text-xs">{m.id}</td>
                    <td className="p-2">{m.tier || "—"}</td>
                    <td className="p-2 text-right font-mono text-xs">{formatPricePer1k(m.input_price_per_1k_usd)}</td>
                    <td className="p-2 text-right font-mono text-xs">{formatPricePer1k(m.output_price_per_1k_usd)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </section>
        {isApi ? (
          <section className="flex flex-col gap-2">
            <h2 className="font-semibold">{fill(t("providers.detailKeyHeader"), { "${provider}": name })}</h2>
            {userKey ? (
              <div className={card + " flex flex-col gap-1"}>
                <div className="flex items-center gap-3">
                  <span className="font-mono text-sm">{userKey.keyPrefix}</span>
                  <ProviderKeyStatusLine keyRecord={userKey} />
                </div>
                {userKey.balanceStatus === "ok" && userKey.balanceUsd !== null && (
                  <div className="text-sm text-varn-success">
                    {t("providers.balanceLabel")}: ${userKey.balanceUsd.toFixed(4)}
                    {userKey.balanceCheckedAt &&
                      " · " +
                        fill(t("providers.balanceLastChecked"), { "${time}": localTime(userKey.balanceCheckedAt) })}
                  </div>
                )}
                <div className={"text-xs " + muted}>
                  {userKey.lastTestedAt
                    ? fill(t("providers.lastTested"), { "${time}": localTime(userKey.lastTestedAt) })
                    : t("providers.notTested")}
                  {" · "}
                  {fill(t("providers.createdAt"), { "${time}": new Date(userKey.createdAt).toLocaleDateString() })}
                </div>
              </div>
            ) : (
              <p className="text-sm">{fill(t("providers.noKeyYet"), { "${provider}": name })}</p>
            )}
            <button
              type="button"
              className="w-fit rounded-lg bg-varn-accent px-4 py-2 text-sm font-medium text-white"
              onClick={() => navigate("/my-api-keys")}
            >
              {t("myApiKeys.title")}
            </button>
          </section>
        ) : (
          <div className="rounded-lg border border-varn-accent/40 bg-varn-accent/10 p-3 text-sm">
            {t("providers.creditModeMessage")}
          </div>
        )}
      </div>
    </div>
  );
}
