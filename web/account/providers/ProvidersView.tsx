// The providers list: which providers the account may use and, for own-key customers, the state
// of their key for each. Read only; keys are managed on "/my-api-keys".
import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { ChevronRight, Info, Key, LoaderCircle, RefreshCw, TriangleAlert } from "lucide-react";
import {
  fetchAllowedModelsRich,
  groupByProvider,
  invalidateAllowedModelsRich,
  type AllowedModelsRich,
} from "@/lib/providersApi";
import { useTranslate } from "@/shell/useTranslate";
import { listRemoteProviderKeys, type RemoteProviderKey } from "@/lib/providerKeys";
import { button, input, muted, page, wideColumn } from "../ui";
import { ProviderKeyStatusBadge, ProviderTypeBadge } from "./providerBadges";

export function ProvidersView() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const [rich, setRich] = useState<AllowedModelsRich | null>(null);
  const [keys, setKeys] = useState<Map<string, RemoteProviderKey>>(new Map());
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState("");
  const [search, setSearch] = useState("");

  const apply = useCallback(
    ([list, remote]: [AllowedModelsRich | null, RemoteProviderKey[] | null]) => {
      setError(list ? "" : t("providers.errorFetch"));
      setRich(list);
      setKeys(new Map((remote ?? []).map((k) => [k.provider, k])));
      setLoading(false);
      setRefreshing(false);
    },
    [t],
  );
  const fetchAll = (force: boolean) =>
    Promise.all([fetchAllowedModelsRich(force).catch(() => null), listRemoteProviderKeys().catch(() => null)]);

  const refresh = () => {
    setRefreshing(true);
    invalidateAllowedModelsRich();
    setError("");
    void fetchAll(true).then(apply);
  };

  useEffect(() => {
    void fetchAll(false).then(apply);
    // one load per mount; the language does not reload
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const groups = useMemo(() => (rich ? groupByProvider(rich.models) : []), [rich]);
  const isApi = rich?.customer_type === "api";
  const shown = useMemo(() => {
    let g = isApi ? groups.filter((x) => keys.get(x.provider_id)?.active === true) : groups;
    const q = search.trim().toLowerCase();
    if (q) g = g.filter((x) => x.provider_name.toLowerCase().includes(q) || x.provider_id.toLowerCase().includes(q));
    return g;
  }, [groups, isApi, keys, search]);
  const noKeysYet = isApi && groups.length > 0 && ![...keys.values()].some((k) => k.active);

  if (loading)
    return (
      <div className="flex h-full items-center justify-center">
        <LoaderCircle size={24} className="animate-spin text-varn-accent" aria-label={t("common.loading")} />
      </div>
    );

  return (
    <div className={page}>
      <div className={wideColumn}>
        <header className="flex items-start justify-between gap-3">
          <div>
            <h1 className="text-2xl font-semibold">{t("providers.title")}</h1>
            <p className={"text-sm " + muted}>{isApi ? t("providers.subtitleApi") : t("providers.subtitleCredit")}</p>
          </div>
          <button
            type="button"
            className={button}
            title={t("common.refresh")}
            aria-label={t("common.refresh")}
            disabled={refreshing}
            onClick={refresh}
          >
            <RefreshCw size={16} className={refreshing ? "animate-spin" : ""} aria-hidden />
          </button>
        </header>
        {!noKeysYet && (
          <input
            type="search"
            className={input}
            placeholder={t("providers.searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        )}
        {error ? (
          <div
            role="alert"
            className="flex items-center gap-2 rounded-lg border border-varn-danger/50 bg-varn-danger/10 p-3 text-sm text-varn-danger"
          >
            <TriangleAlert size={16} aria-hidden />
            {error}
          </div>
        ) : noKeysYet ? (
          <div className="flex flex-col items-center gap-2 rounded-xl border-2 border-dashed border-varn-accent/50 p-6 text-center">
            <Key size={28} className="text-varn-accent" aria-hidden />
            <h2 className="font-semibold">{t("providers.emptyApiHeading")}</h2>
            <p className={"text-sm " + muted}>{t("providers.emptyApiBody")}</p>
            <button
              type="button"
              className="mt-2 rounded-lg bg-varn-accent px-4 py-2 text-sm font-medium text-white"
              onClick={() => navigate("/my-api-keys")}
            >
              {t("providers.addFirstProviderCta")}
            </button>
          </div>
        ) : shown.length === 0 ? (
          <p className={"text-center text-sm " + muted}>{t("providers.emptySearch")}</p>
        ) : (
          <>
            <table className="w-full text-sm">
              <thead>
                <tr className={"text-left text-xs " + muted}>
                  <th className="p-2">{t("providers.colName")}</th>
                  <th className="p-2">{t("providers.colType")}</th>
                  <th className="p-2">{t("providers.colModels")}</th>
                  {isApi && <th className="p-2">{t("providers.colYourKey")}</th>}
                  {isApi && <th className="p-2">{t("providers.colStatus")}</th>}
                  <th className="w-6" />
                </tr>
              </thead>
              <tbody>
                {shown.map((g) => {
                  const k = keys.get(g.provider_id);
                  return (
                    <tr
                      key={g.provider_id}
                      data-provider={g.provider_id}
                      className="cursor-pointer border-t border-varn-light-border hover:bg-varn-accent/5 dark:border-varn-dark-border"
                      onClick={() => navigate("/settings/providers/" + encodeURIComponent(g.provider_id))}
                    >
                      <td className="p-2 font-medium">{g.provider_name}</td>
                      <td className="p-2">
                        <ProviderTypeBadge type={g.type} />
                      </td>
                      <td className="p-2">{g.models.length}</td>
                      {isApi && <td className="p-2 font-mono text-xs">{k?.keyPrefix || "—"}</td>}
                      {isApi && (
                        <td className="p-2">
                          <ProviderKeyStatusBadge keyRecord={k} />
                        </td>
                      )}
                      <td className="p-2">
                        <ChevronRight size={16} className={muted} aria-hidden />
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            {!isApi && (
              <div className="flex items-center gap-2 rounded-lg border border-varn-accent/40 bg-varn-accent/10 p-3 text-sm">
                <Info size={16} className="text-varn-accent" aria-hidden />
                {t("providers.creditModeHint")}
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
