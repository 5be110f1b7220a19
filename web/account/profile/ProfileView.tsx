// The signed-in user's profile: who is signed in, the paid balance, the agent, the sync
// frequency, links to the maker's pages, and for administrators the debug card.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { CreditCard, Download, RefreshCw, RefreshCcw, User, Users } from "lucide-react";
import {
  fetchProfile,
  fetchVarnKey,
  getIdTokenClaims,
  refreshTokens,
  useRequestLogout,
  type UserProfile,
} from "@/lib/authService";
import { errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { loadSetting, wipeAllUserData } from "@/lib/persistence";
import { TOLMAR_PATHS, openTolmarUserLink } from "@/lib/urls";
import { useTranslate } from "@/shell/useTranslate";
import { LOGOUT_RESETS } from "@/store/logoutResets";
import { useSettingsStore, type SyncFrequency } from "@/store/settingsStore";
import { askConfirm } from "../confirm";
import { AgentStatusPanel } from "../settings/AgentStatusPanel";
import { button, card, column, fill, muted, page } from "../ui";
import { DebugCard } from "./DebugCard";

/** The roles claim as a list: a list as it is, one text as a list of one, anything else as none. */
export function rolesOf(claim: unknown): string[] {
  if (Array.isArray(claim)) return claim.filter((r): r is string => typeof r === "string");
  return typeof claim === "string" ? [claim] : [];
}

export const isAdminRole = (roles: readonly string[]) =>
  roles.some((r) => r.toLowerCase() === "systemadmin" || r.toLowerCase() === "admin");

/** The balance bar: its colour by the balance, and its width (full from 20 USD). */
export function balanceBar(usd: number): { colour: "success" | "warning" | "danger"; widthPct: number } {
  const colour = usd >= 5 ? "success" : usd >= 1 ? "warning" : "danger";
  return { colour, widthPct: Math.max(0, Math.min(100, (usd / 20) * 100)) };
}

export const avatarLetter = (name: string, email: string) => (name[0] ?? email[0] ?? "?").toUpperCase();

const text = (v: unknown) => (typeof v === "string" ? v : "");

const SYNC: {
  value: SyncFrequency;
  key: "settings.syncLive" | "settings.syncHourly" | "settings.syncDaily" | "settings.syncManual";
}[] = [
  { value: "live", key: "settings.syncLive" },
  { value: "hourly", key: "settings.syncHourly" },
  { value: "daily", key: "settings.syncDaily" },
  { value: "manual", key: "settings.syncManual" },
];

const BAR = { success: "bg-varn-success", warning: "bg-varn-warning", danger: "bg-varn-danger" };

export function ProfileView() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const { formatCostPrecise } = useCurrency();
  const requestLogout = useRequestLogout();
  const userEmail = useSettingsStore((s) => s.userEmail);
  const varnApiKey = useSettingsStore((s) => s.varnApiKey);
  const creditBalance = useSettingsStore((s) => s.creditBalance);
  const syncFrequency = useSettingsStore((s) => s.syncFrequency);
  const store = useSettingsStore.getState;

  const [name, setName] = useState("");
  const [memberId, setMemberId] = useState("");
  const [memberSince, setMemberSince] = useState("");
  const [loading, setLoading] = useState(true);
  const [agentCode, setAgentCode] = useState("");
  const [lastSyncedAt, setLastSyncedAt] = useState("");
  const [refreshError, setRefreshError] = useState("");
  const [isAdmin, setIsAdmin] = useState(false);
  const [wiping, setWiping] = useState(false);
  const [wipeStatus, setWipeStatus] = useState("");
  const wipingRef = useRef(false);
  const keyAtStart = useRef(varnApiKey);

  const applyProfile = (p: UserProfile) => {
    if (p.email) store().setUserEmail(p.email);
    setName(p.name ?? "");
    store().setCreditBalance(p.creditBalance ?? 0);
    if (p.usdToNokRate !== undefined) store().setUsdToNokRate(p.usdToNokRate);
    if (p.memberSince) setMemberSince(p.memberSince);
    setAgentCode(p.agentCode ?? p.agentId ?? "");
  };

  const fillGatewayKey = async () => {
    if (store().varnApiKey) return;
    try {
      const key = await fetchVarnKey();
      if (key) store().setVarnApiKey(key);
    } catch {
      // silent: the key is fetched again at the next sign-in
    }
  };

  useEffect(() => {
    let gone = false;
    void (async () => {
      setLoading(true);
      try {
        const id = await loadSetting("AGENT_ID");
        if (!gone && id) setAgentCode(id);
      } catch {
        // no agent row
      }
      if (gone) return;
      try {
        const claims = await getIdTokenClaims();
        if (!gone) setIsAdmin(isAdminRole(rolesOf(claims?.roles)));
      } catch {
        // not an administrator then
      }
      if (gone) return;
      if (!keyAtStart.current) await fillGatewayKey();
      if (gone) return;
      let profile: UserProfile | null = null;
      try {
        profile = await fetchProfile();
      } catch {
        profile = null;
      }
      if (gone) return;
      if (profile) {
        applyProfile(profile);
        setMemberId(profile.userId ?? "");
      } else {
        try {
          const claims = await getIdTokenClaims();
          if (gone) return;
          if (!claims) {
            setLoading(false);
            return;
          }
          const email = text(claims.email) || text(claims.preferred_username);
          if (email && email !== store().userEmail) store().setUserEmail(email);
          setName(text(claims.name));
          setMemberId(text(claims.sub));
        } catch (e) {
          console.warn("[profile] failed to read id_token claims:", errorText(e));
        }
        if (gone) return;
      }
      setLastSyncedAt(new Date().toISOString());
      setLoading(false);
    })();
    return () => {
      gone = true;
    };
    // the load runs once per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const refresh = async () => {
    setLoading(true);
    setRefreshError("");
    await refreshTokens().catch(() => undefined);
    await fillGatewayKey();
    setAgentCode((await loadSetting("AGENT_ID").catch(() => null)) ?? "");
    let ok = false;
    try {
      const p = await fetchProfile();
      if (p) {
        applyProfile(p);
        ok = true;
      }
    } catch (e) {
      console.warn("[Profile] refresh failed:", errorText(e));
    }
    if (ok) setLastSyncedAt(new Date().toISOString());
    else setRefreshError(t("profile.refreshError"));
    setLoading(false);
  };

  const wipeLocalTestData = async () => {
    if (wipingRef.current) return;
    wipingRef.current = true;
    try {
      if (!(await askConfirm(t("profile.wipe.confirmBody")))) return;
      setWiping(true);
      setWipeStatus(t("profile.wipe.statusDeleting"));
      try {
        const c = await wipeAllUserData();
        for (const reset of LOGOUT_RESETS) await reset();
        try {
          const p = await fetchProfile();
          if (p) store().setCreditBalance(p.creditBalance ?? 0);
        } catch {
          // the balance stays as shown
        }
        setWipeStatus(
          fill(t("profile.wipe.statusDone"), {
            "{conversations}": c.conversations,
            "{messages}": c.messages,
            "{knowledgeDocs}": c.knowledgeDocs,
            "{labResults}": c.labResults,
            "{analyticsEvents}": c.analyticsEvents,
            "{auditEvents}": c.auditEvents,
          }),
        );
      } catch (e) {
        setWipeStatus(t("profile.wipe.statusErrorPrefix") + ": " + (e instanceof Error ? e.message : errorText(e)));
      }
      setWiping(false);
    } finally {
      wipingRef.current = false;
    }
  };

  const bar = balanceBar(creditBalance);
  const shownName = name || userEmail || t("profile.noEmail");
  const heading = (Icon: typeof User, title: string) => (
    <h3 className="mb-3 flex items-center gap-2 font-semibold">
      <Icon size={16} className="text-varn-accent" aria-hidden />
      {title}
    </h3>
  );
  const rule = <hr className="my-3 border-varn-light-border dark:border-varn-dark-border" />;

  return (
    <div className={page}>
      <div className={column}>
        <header className="flex items-center justify-between gap-3">
          <h1 className="text-2xl font-semibold">{t("profile.title")}</h1>
          <div className="flex items-center gap-3">
            {refreshError && <span className="text-sm text-varn-warning">{refreshError}</span>}
            <button
              type="button"
              title={t("profile.refresh")}
              aria-label={t("profile.refresh")}
              disabled={loading}
              onClick={() => void refresh()}
              className={button}
            >
              <RefreshCw size={16} className={loading ? "animate-spin" : ""} aria-hidden />
            </button>
          </div>
        </header>

        <section className={card}>
          {heading(User, t("profile.userInfo"))}
          <div className="flex items-center gap-4">
            <div className="flex h-14 w-14 shrink-0 items-center justify-center rounded-full bg-varn-accent/10 text-2xl font-bold text-varn-accent">
              {avatarLetter(name, userEmail)}
            </div>
            <div className="min-w-0">
              <div className="truncate font-semibold" data-testid="profile-name">
                {shownName}
              </div>
              {name && userEmail && <div className={"text-sm " + muted}>{userEmail}</div>}
              {memberId && (
                <div className="text-sm">
                  {t("profile.memberId")}: <span className="font-mono">{memberId}</span>
                </div>
              )}
              {memberSince && (
                <div className="text-sm">
                  {t("profile.memberSince")}: {new Date(memberSince).toLocaleDateString()}
                </div>
              )}
            </div>
          </div>
          {rule}
          <AgentStatusPanel variant="profile" />
          {rule}
          <button type="button" className={button} onClick={() => void openTolmarUserLink(TOLMAR_PATHS.profile)}>
            {t("profile.editProfile")}
          </button>
        </section>

        <section className={card}>
          {heading(CreditCard, t("profile.credits"))}
          <div className="font-mono text-3xl text-varn-success" data-testid="profile-balance">
            {formatCostPrecise(creditBalance)}
          </div>
          <div className="mt-2 h-2 w-full overflow-hidden rounded-full bg-varn-light-border dark:bg-varn-dark-border">
            <div
              data-testid="balance-bar"
              data-colour={bar.colour}
              className={"h-full " + BAR[bar.colour]}
              style={{ width: bar.widthPct + "%" }}
            />
          </div>
          <div className="mt-3 flex gap-2">
            <button
              type="button"
              className={button}
              onClick={() => store().setShowBuyCreditsModal(true, "userInitiated")}
            >
              {t("profile.buyCredits")}
            </button>
            <button type="button" className={button} onClick={() => navigate("/credit-balance")}>
              {t("profile.viewUsage")}
            </button>
          </div>
        </section>

        <section className={card}>
          {heading(Users, t("profile.agent"))}
          <div className="text-sm">
            {agentCode ? (
              <>
                {t("profile.agentCode")}: <span className="font-mono">{agentCode}</span>
              </>
            ) : (
              t("profile.noAgent")
            )}
          </div>
        </section>

        <section className={card}>
          {heading(RefreshCcw, t("profile.syncSection"))}
          <div className="text-sm">
            {t("profile.lastSynced")}: {lastSyncedAt ? new Date(lastSyncedAt).toLocaleTimeString() : "—"}
          </div>
          <div className="mt-3 text-sm font-medium">{t("settings.syncFrequency")}</div>
          <div className="mt-1 flex flex-wrap gap-2">
            {SYNC.map((o) => (
              <button
                key={o.value}
                type="button"
                aria-pressed={syncFrequency === o.value}
                onClick={() => store().setSyncFrequency(o.value)}
                className={
                  button + (syncFrequency === o.value ? " border-varn-accent bg-varn-accent/10 text-varn-accent" : "")
                }
              >
                {t(o.key)}
              </button>
            ))}
          </div>
          <div className="mt-3 flex gap-2">
            <button type="button" className={button} onClick={() => void openTolmarUserLink(TOLMAR_PATHS.billing)}>
              {t("profile.openDashboard")}
            </button>
            <button type="button" className={button + " text-varn-danger"} onClick={requestLogout}>
              {t("profile.logout")}
            </button>
          </div>
        </section>

        <section className={card}>
          {heading(Download, t("profile.gdprTitle"))}
          <p className={"text-sm " + muted}>{t("profile.gdprDesc")}</p>
          <div className="mt-3 flex gap-2">
            <button
              type="button"
              className={button}
              onClick={() => void openTolmarUserLink("/Customer/DataExport/usage.csv")}
            >
              {t("profile.gdprExportUsage")}
            </button>
            <button
              type="button"
              className={button}
              onClick={() => void openTolmarUserLink("/Customer/DataExport/account.json")}
            >
              {t("profile.gdprExportAccount")}
            </button>
          </div>
        </section>

        {isAdmin && <DebugCard wiping={wiping} wipeStatus={wipeStatus} onWipe={() => void wipeLocalTestData()} />}
      </div>
    </div>
  );
}
