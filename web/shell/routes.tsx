// The route table: every screen's path and the guards in front of them. Every redirect replaces
// the current history entry. The catch-all is a child of the guarded layout, so an unknown path
// leads to the sign-in, the welcome screen or the chat, by the user's state.
import { useState, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router";
import { AnalyticsView } from "@/account/analytics/AnalyticsView";
import { MyApiKeysView } from "@/account/apiKeys/MyApiKeysView";
import { CreditBalanceView } from "@/account/credits/CreditBalanceView";
import { DashboardView } from "@/account/dashboard/DashboardView";
import { GreenAiView } from "@/account/greenAi/GreenAiView";
import { AuditLogView } from "@/account/logs/AuditLogView";
import { LogsView } from "@/account/logs/LogsView";
import { RecallLogView } from "@/account/logs/RecallLogView";
import { RequestLogView } from "@/account/logs/RequestLogView";
import { ProfileView } from "@/account/profile/ProfileView";
import { ProviderDetailView } from "@/account/providers/ProviderDetailView";
import { ProvidersView } from "@/account/providers/ProvidersView";
import { ComplianceReportView } from "@/account/reports/ComplianceReportView";
import { KlimaReportView } from "@/account/reports/KlimaReportView";
import { ModelsReportView } from "@/account/reports/ModelsReportView";
import { OrvekReportView } from "@/account/reports/OrvekReportView";
import { ReportsView } from "@/account/reports/ReportsView";
import { TotalReportView } from "@/account/reports/TotalReportView";
import { SettingsView } from "@/account/settings/SettingsView";
import { ChatView } from "@/chat/ChatView";
import { KnowledgeView } from "@/chat/knowledge/KnowledgeView";
import { QuickChat } from "@/chat/quickchat/QuickChat";
import { LabView } from "@/lab/LabView";
import { useSettingsStore } from "@/store/settingsStore";
import { DemoMessagesView } from "./help/DemoMessagesView";
import { HelpView } from "./help/HelpView";
import { MainLayout } from "./layout/MainLayout";
import { OnboardingView } from "./onboarding/OnboardingView";
import { GetStartedView } from "./welcome/GetStartedView";

/** Where the guards send a user, or null to let the route render. */
export type GuardedRoute = "onboarding" | "welcome" | "layout";

export function guardTarget(route: GuardedRoute, connected: boolean, welcomeDone: boolean): string | null {
  switch (route) {
    case "onboarding":
      return connected ? (welcomeDone ? "/chat" : "/welcome") : null;
    case "welcome":
      if (!connected) return "/onboarding";
      return welcomeDone ? "/chat" : null;
    case "layout":
      if (!connected) return "/onboarding";
      return welcomeDone ? null : "/welcome";
  }
}

function Guard({ route, children }: { route: GuardedRoute; children: ReactNode }) {
  const connected = useSettingsStore((s) => s.isConnectedToTolmar);
  const welcomeDone = useSettingsStore((s) => s.welcomeCompleted);
  // "welcome done → /chat" is for arriving at the welcome screen; a welcome finished on the screen
  // itself moves on where the screen sends it (the chat, or the API keys for the own-key choice)
  const [welcomeDoneOnEntry] = useState(welcomeDone);
  const target = guardTarget(route, connected, route === "welcome" ? welcomeDoneOnEntry : welcomeDone);
  if (target) return <Navigate to={target} replace />;
  return <>{children}</>;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route
        path="/onboarding"
        element={
          <Guard route="onboarding">
            <OnboardingView />
          </Guard>
        }
      />
      <Route
        path="/welcome"
        element={
          <Guard route="welcome">
            <GetStartedView />
          </Guard>
        }
      />
      <Route path="/quickchat" element={<QuickChat />} />
      <Route
        element={
          <Guard route="layout">
            <MainLayout />
          </Guard>
        }
      >
        <Route path="/chat" element={<ChatView />} />
        <Route path="/dashboard" element={<DashboardView />} />
        <Route path="/lab" element={<LabView />} />
        <Route path="/analytics" element={<AnalyticsView />} />
        <Route path="/savings" element={<Navigate to="/dashboard" replace />} />
        <Route path="/settings" element={<SettingsView />} />
        <Route path="/settings/providers" element={<ProvidersView />} />
        <Route path="/settings/providers/:slug" element={<ProviderDetailView />} />
        <Route path="/my-api-keys" element={<MyApiKeysView />} />
        <Route path="/profile" element={<ProfileView />} />
        <Route path="/credit-balance" element={<CreditBalanceView />} />
        <Route path="/green-ai" element={<GreenAiView />} />
        <Route path="/knowledge" element={<KnowledgeView />} />
        <Route path="/reports" element={<ReportsView />} />
        <Route path="/reports/klima" element={<KlimaReportView />} />
        <Route path="/reports/total" element={<TotalReportView />} />
        <Route path="/reports/models" element={<ModelsReportView />} />
        <Route path="/reports/orvek" element={<OrvekReportView />} />
        <Route path="/reports/compliance" element={<ComplianceReportView />} />
        <Route path="/logs" element={<LogsView />} />
        <Route path="/logs/requests" element={<RequestLogView />} />
        <Route path="/logs/audit" element={<AuditLogView />} />
        <Route path="/logs/recall" element={<RecallLogView />} />
        <Route path="/help" element={<HelpView />} />
        <Route path="/help/demo" element={<DemoMessagesView />} />
        <Route path="*" element={<Navigate to="/chat" replace />} />
      </Route>
    </Routes>
  );
}
