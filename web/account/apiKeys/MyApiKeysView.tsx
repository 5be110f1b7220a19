// The user's own provider keys: listed from the web API, tested, switched, deleted, and added or
// replaced by pasting. Each change goes to the web API first; only an accepted one reaches the
// settings store (and through it the Secret Service).
import { Fragment, useCallback, useEffect, useState } from "react";
import { Check, Key, LoaderCircle, Power, RefreshCw, Trash2, TriangleAlert, X } from "lucide-react";
import { errorText } from "@/lib/bridge";
import {
  fetchAllowedModelsRich,
  groupByProvider,
  type AllowedModelsRich,
  type ProviderGroup,
} from "@/lib/providersApi";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import {
  createRemoteProviderKey,
  deleteRemoteProviderKey,
  listRemoteProviderKeys,
  testRemoteProviderKey,
  updateRemoteProviderKey,
  type RemoteProviderKey,
} from "@/lib/providerKeys";
import { askConfirm } from "../confirm";
import { button, fill, muted, page, wideColumn } from "../ui";
import { KEY_PROVIDER_NAMES, detectKeyProvider } from "./detectKeyProvider";
import { SecretInput } from "./SecretInput";

interface ActionMessage {
  provider: string;
  type: "ok" | "err";
  text: string;
}

const PLACEHOLDER = "sk-... / sk-ant-... / AIza... / xai-...";

export function providerName(id: string, groups: readonly ProviderGroup[]): string {
  const g = groups.find((x) => x.provider_id === id);
  if (g) return g.provider_name;
  return (KEY_PROVIDER_NAMES as Record<string, string>)[id] ?? id;
}

function StatusPill(props: { k: RemoteProviderKey }) {
  const { t } = useTranslate();
  const pill = "inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs ";
  if (!props.k.active) return <span className={pill + muted}>{t("myApiKeys.statusInactive")}</span>;
  if (props.k.lastTestStatus === "ok")
    return (
      <span className={pill + "border-varn-success/50 text-varn-success"}>
        <Check size={12} aria-hidden />
        {t("myApiKeys.statusOk")}
      </span>
    );
  if (props.k.lastTestStatus === "invalid")
    return (
      <span className={pill + "border-varn-danger/50 text-varn-danger"}>
        <X size={12} aria-hidden />
        {t("myApiKeys.statusInvalid")}
      </span>
    );
  return <span className={pill + muted}>{t("myApiKeys.statusUntested")}</span>;
}

export function MyApiKeysView() {
  const { t } = useTranslate();
  const applyAccepted = useSettingsStore((s) => s.applyAcceptedProviderKey);
  const [keys, setKeys] = useState<RemoteProviderKey[]>([]);
  const [groups, setGroups] = useState<ProviderGroup[]>([]);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState<ActionMessage | null>(null);
  const [pasted, setPasted] = useState("");
  const [saving, setSaving] = useState(false);
  const [addError, setAddError] = useState("");

  const apply = useCallback(
    (r: { list: RemoteProviderKey[] | null; rich: AllowedModelsRich | null } | { error: string }) => {
      if ("error" in r) setError(r.error);
      else {
        setKeys(r.list ?? []);
        setGroups(r.rich ? groupByProvider(r.rich.models) : []);
      }
      setLoading(false);
      setRefreshing(false);
    },
    [],
  );
  const fetchAll = (force: boolean) =>
    Promise.all([listRemoteProviderKeys(), fetchAllowedModelsRich(force)]).then(
      ([list, rich]) => ({ list, rich }),
      (e: unknown) => ({ error: e instanceof Error ? e.message : errorText(e) }),
    );

  // a forced load keeps the list and spins the refresh button; any other shows the spinner
  const load = (force = false) => {
    if (force) setRefreshing(true);
    else setLoading(true);
    setError("");
    return fetchAll(force).then(apply);
  };

  useEffect(() => {
    void fetchAll(false).then(apply);
    // one load per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const trimmed = pasted.trim();
  const detected = detectKeyProvider(trimmed);

  const save = async () => {
    setAddError("");
    const provider = detectKeyProvider(trimmed);
    if (!provider) {
      setAddError(t("myApiKeys.detectUnknown"));
      return;
    }
    setSaving(true);
    const replacing = keys.some((k) => k.provider === provider);
    const accepted = replacing
      ? await updateRemoteProviderKey(provider, { key: trimmed, active: true })
      : await createRemoteProviderKey(provider, trimmed);
    if (accepted) {
      applyAccepted(provider, { key: trimmed, active: true });
      setPasted("");
      void load();
    } else setAddError(t("myApiKeys.errorSave"));
    setSaving(false);
  };

  const remove = async (provider: string) => {
    if (!(await askConfirm(fill(t("myApiKeys.deleteConfirm"), { "${provider}": providerName(provider, groups) }))))
      return;
    setBusy(provider);
    setMessage(null);
    if (await deleteRemoteProviderKey(provider)) {
      applyAccepted(provider, null);
      void load();
    } else setMessage({ provider, type: "err", text: t("myApiKeys.errorDelete") });
    setBusy(null);
  };

  const test = async (provider: string) => {
    setBusy(provider);
    setMessage(null);
    const r = await testRemoteProviderKey(provider);
    if (r?.ok) {
      setMessage({ provider, type: "ok", text: t("myApiKeys.testOk") });
      void load();
    } else setMessage({ provider, type: "err", text: (r && r.message) || t("myApiKeys.errorTest") });
    setBusy(null);
  };

  const toggle = async (k: RemoteProviderKey) => {
    setBusy(k.provider);
    setMessage(null);
    const active = !k.active;
    if (await updateRemoteProviderKey(k.provider, { active })) {
      applyAccepted(k.provider, { active });
      void load();
    } else setMessage({ provider: k.provider, type: "err", text: t("myApiKeys.errorToggle") });
    setBusy(null);
  };

  if (loading)
    return (
      <div className="flex h-full items-center justify-center">
        <LoaderCircle size={24} className="animate-spin text-varn-accent" aria-label={t("common.loading")} />
      </div>
    );

  const iconButton = "rounded p-1.5 hover:bg-varn-accent/10 disabled:opacity-40";
  return (
    <div className={page}>
      <div className={wideColumn}>
        <header className="flex items-start justify-between gap-3">
          <div>
            <h1 className="text-2xl font-semibold">{t("myApiKeys.title")}</h1>
            <p className={"text-sm " + muted}>{t("myApiKeys.subtitle")}</p>
          </div>
          <button
            type="button"
            className={button}
            title={t("common.refresh")}
            aria-label={t("common.refresh")}
            disabled={refreshing}
            onClick={() => void load(true)}
          >
            <RefreshCw size={16} className={refreshing ? "animate-spin" : ""} aria-hidden />
          </button>
        </header>
        {error && (
          <div
            role="alert"
            className="flex items-center gap-2 rounded-lg border border-varn-danger/50 bg-varn-danger/10 p-3 text-sm text-varn-danger"
          >
            <TriangleAlert size={16} aria-hidden />
            {error}
          </div>
        )}
        {keys.length === 0 ? (
          <div className="flex flex-col items-center gap-2 rounded-xl border-2 border-dashed border-varn-accent/50 p-6 text-center">
            <Key size={28} className="text-varn-accent" aria-hidden />
            <h2 className="font-semibold">{t("myApiKeys.emptyTitle")}</h2>
            <p className={"text-sm " + muted}>{t("myApiKeys.emptyBody")}</p>
          </div>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr className={"text-left text-xs " + muted}>
                <th className="p-2">{t("myApiKeys.colProvider")}</th>
                <th className="p-2">{t("myApiKeys.colPrefix")}</th>
                <th className="p-2">{t("myApiKeys.colStatus")}</th>
                <th className="p-2">{t("myApiKeys.colLastTested")}</th>
                <th className="p-2 text-right">{t("myApiKeys.colActions")}</th>
              </tr>
            </thead>
            <tbody>
              {keys.map((k) => {
                const rowBusy = busy === k.provider;
                return (
                  <Fragment key={k.provider}>
                    <tr
                      data-provider={k.provider}
                      className="border-t border-varn-light-border dark:border-varn-dark-border"
                    >
                      <td className="p-2 font-medium">{providerName(k.provider, groups)}</td>
                      <td className="p-2 font-mono text-xs">{k.keyPrefix}</td>
                      <td className="p-2">
                        <StatusPill k={k} />
                      </td>
                      <td className="p-2 text-xs">
                        {k.lastTestedAt ? new Date(k.lastTestedAt).toLocaleString() : "—"}
                      </td>
                      <td className="p-2">
                        <div className="flex justify-end gap-1">
                          <button
                            type="button"
                            className={iconButton}
                            title={t("myApiKeys.actionTest")}
                            aria-label={t("myApiKeys.actionTest")}
                            disabled={rowBusy}
                            onClick={() => void test(k.provider)}
                          >
                            {rowBusy ? (
                              <LoaderCircle size={16} className="animate-spin" aria-hidden />
                            ) : (
                              <Check size={16} aria-hidden />
                            )}
                          </button>
                          <button
                            type="button"
                            className={iconButton}
                            title={k.active ? t("myApiKeys.actionDeactivate") : t("myApiKeys.actionActivate")}
                            aria-label={k.active ? t("myApiKeys.actionDeactivate") : t("myApiKeys.actionActivate")}
                            disabled={rowBusy}
                            onClick={() => void toggle(k)}
                          >
                            <Power size={16} className={k.active ? "text-varn-success" : muted} aria-hidden />
                          </button>
                          <button
                            type="button"
                            className={iconButton + " text-varn-danger"}
                            title={t("myApiKeys.actionDelete")}
                            aria-label={t("myApiKeys.actionDelete")}
                            disabled={rowBusy}
                            onClick={() => void remove(k.provider)}
                          >
                            <Trash2 size={16} aria-hidden />
                          </button>
                        </div>
                      </td>
                    </tr>
                    {message?.provider === k.provider && (
                      <tr>
                        <td
                          colSpan={5}
                          role="status"
                          className={
                            "px-2 pb-2 text-xs " + (message.type === "ok" ? "text-varn-success" : "text-varn-danger")
                          }
                        >
                          {message.text}
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        )}
        <section className="flex flex-col gap-2 rounded-xl border border-varn-light-border p-4 dark:border-varn-dark-border">
          <h2 className="font-semibold">{t("myApiKeys.addHeader")}</h2>
          <p className={"text-sm " + muted}>{t("myApiKeys.addBody")}</p>
          <SecretInput
            value={pasted}
            onChange={(v) => {
              setPasted(v);
              setAddError("");
            }}
            placeholder={PLACEHOLDER}
            ariaLabel={t("myApiKeys.modalKey")}
          />
          {trimmed !== "" &&
            (detected ? (
              <p className="flex items-center gap-1 text-sm text-varn-success">
                <Check size={14} aria-hidden />
                {fill(t("myApiKeys.detectOk"), { "${provider}": providerName(detected, groups) })}
              </p>
            ) : (
              <p className="flex items-center gap-1 text-sm text-varn-warning">
                <TriangleAlert size={14} aria-hidden />
                {t("myApiKeys.detectUnknown")}
              </p>
            ))}
          {addError && <p className="text-sm text-varn-danger">{addError}</p>}
          <button
            type="button"
            disabled={saving || trimmed === "" || !detected}
            onClick={() => void save()}
            className="inline-flex w-fit items-center gap-2 rounded-lg bg-varn-accent px-4 py-2 text-sm font-medium text-white hover:bg-varn-accent2 disabled:opacity-50"
          >
            {saving && <LoaderCircle size={14} className="animate-spin" aria-hidden />}
            {t("myApiKeys.modalSave")}
          </button>
        </section>
      </div>
    </div>
  );
}
