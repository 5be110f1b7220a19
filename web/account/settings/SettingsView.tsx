// The settings screen: one tab's content, chosen by the address's `tab` parameter. Retired tab
// ids are forwarded to the screens that took their place.
import { useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { ProfileView } from "../profile/ProfileView";
import { column, page } from "../ui";
import { AgentStatusPanel } from "./AgentStatusPanel";
import { AppearanceSettings } from "./AppearanceSettings";
import { BillingTab } from "./BillingTab";
import { ModelPreferencesSettings } from "./ModelPreferencesSettings";
import { NotificationSettings } from "./NotificationSettings";

export const SETTINGS_TABS = ["billing", "appearance", "models", "profile", "agent", "notifications"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

const isTab = (v: string | null): v is SettingsTab => v !== null && (SETTINGS_TABS as readonly string[]).includes(v);

const FORWARDS: Record<string, string> = { account: "/profile", "api-mode": "/settings/providers" };

export function SettingsView() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const param = params.get("tab");
  const [tab, setTab] = useState<SettingsTab>(() => (isTab(param) ? param : "billing"));
  // a known id becomes the shown tab; anything else keeps the tab shown so far
  if (isTab(param) && param !== tab) setTab(param);

  useEffect(() => {
    if (param !== null && FORWARDS[param]) navigate(FORWARDS[param], { replace: true });
  }, [param, navigate]);

  if (tab === "profile") return <ProfileView />;
  return (
    <div className={page}>
      <div className={column}>
        {tab === "billing" && <BillingTab />}
        {tab === "appearance" && <AppearanceSettings />}
        {tab === "models" && <ModelPreferencesSettings />}
        {tab === "agent" && <AgentStatusPanel variant="settings" />}
        {tab === "notifications" && <NotificationSettings />}
      </div>
    </div>
  );
}
