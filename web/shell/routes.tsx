// The route table: every screen's path and the guards in front of them. Every redirect replaces
// the current history entry. The catch-all stands behind the layout's guard, so an unknown path
// leads to the sign-in, the welcome screen or the chat, by the user's state.
import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router";
import { useSettingsStore } from "@/store/settingsStore";
import { MainLayout } from "./layout/MainLayout";
import { OnboardingView } from "./onboarding/OnboardingView";
import { useTranslate } from "./useTranslate";
import { GetStartedView } from "./welcome/GetStartedView";

// The first screens of a start (sign-in, welcome) and the layout are in the page's own module;
// every other screen, with what only it uses, is a module of its own, loaded the first time its
// route is entered.

/** Shown in a screen's place while its module loads. */
function ScreenLoading() {
  const { t } = useTranslate();
  return (
    <div
      data-vhx-screen-loading
      className="flex h-full w-full items-center justify-center text-sm text-varn-light-muted dark:text-varn-dark-muted"
    >
      {t("common.loading")}
    </div>
  );
}

/** Marks the page's first frame that shows a routed screen ("vhx:route-paint"). */
function ScreenPainted() {
  useEffect(() => {
    if (performance.getEntriesByName("vhx:route-paint").length > 0) return;
    const frame = requestAnimationFrame(() => performance.mark("vhx:route-paint"));
    return () => cancelAnimationFrame(frame);
  }, []);
  return null;
}

/** A screen whose module is loaded on first use, or earlier through `preload`. */
interface LazyScreen {
  (): ReactNode;
  /** Starts loading the module (once); answers when it is in. */
  preload: () => Promise<unknown>;
}

/**
 * A screen whose module is loaded on first use; `name` is the component the module exports. The
 * placeholder shows while the module loads and the screen replaces it as soon as it is in (React's
 * own suspense would hold a resolved screen back for its fallback's minimum time); a screen whose
 * module is in renders at once. A module that fails to load throws into the error boundary.
 */
function lazyScreen<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K): LazyScreen {
  let loaded: ComponentType | null = null;
  let failed: { error: unknown } | null = null;
  let pending: Promise<unknown> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (module) => {
        loaded = module[name];
      },
      (error: unknown) => {
        failed = { error };
      },
    ));
  function Screen() {
    const [, setSettled] = useState(0);
    useEffect(() => {
      if (loaded || failed) return;
      let live = true;
      void preload().then(() => {
        if (live) setSettled((n) => n + 1);
      });
      return () => {
        live = false;
      };
    }, []);
    if (failed) throw failed.error;
    if (!loaded) return <ScreenLoading />;
    const Loaded = loaded;
    return (
      <>
        <Loaded />
        <ScreenPainted />
      </>
    );
  }
  return Object.assign(Screen, { preload });
}

const AnalyticsView = lazyScreen(() => import("@/account/analytics/AnalyticsView"), "AnalyticsView");
const MyApiKeysView = lazyScreen(() => import("@/account/apiKeys/MyApiKeysView"), "MyApiKeysView");
const CreditBalanceView = lazyScreen(() => import("@/account/credits/CreditBalanceView"), "CreditBalanceView");
const DashboardView = lazyScreen(() => import("@/account/dashboard/DashboardView"), "DashboardView");
const GreenAiView = lazyScreen(() => import("@/account/greenAi/GreenAiView"), "GreenAiView");
const AuditLogView = lazyScreen(() => import("@/account/logs/AuditLogView"), "AuditLogView");
const LogsView = lazyScreen(() => import("@/account/logs/LogsView"), "LogsView");
const RecallLogView = lazyScreen(() => import("@/account/logs/RecallLogView"), "RecallLogView");
const RequestLogView = lazyScreen(() => import("@/account/logs/RequestLogView"), "RequestLogView");
const ProfileView = lazyScreen(() => import("@/account/profile/ProfileView"), "ProfileView");
const ProviderDetailView = lazyScreen(() => import("@/account/providers/ProviderDetailView"), "ProviderDetailView");
const ProvidersView = lazyScreen(() => import("@/account/providers/ProvidersView"), "ProvidersView");
const ComplianceReportView = lazyScreen(() => import("@/account/reports/ComplianceReportView"), "ComplianceReportView");
const KlimaReportView = lazyScreen(() => import("@/account/reports/KlimaReportView"), "KlimaReportView");
const ModelsReportView = lazyScreen(() => import("@/account/reports/ModelsReportView"), "ModelsReportView");
const OrvekReportView = lazyScreen(() => import("@/account/reports/OrvekReportView"), "OrvekReportView");
const ReportsView = lazyScreen(() => import("@/account/reports/ReportsView"), "ReportsView");
const TotalReportView = lazyScreen(() => import("@/account/reports/TotalReportView"), "TotalReportView");
const SettingsView = lazyScreen(() => import("@/account/settings/SettingsView"), "SettingsView");
const ChatView = lazyScreen(() => import("@/chat/ChatView"), "ChatView");
const KnowledgeView = lazyScreen(() => import("@/chat/knowledge/KnowledgeView"), "KnowledgeView");
const QuickChat = lazyScreen(() => import("@/chat/quickchat/QuickChat"), "QuickChat");
const LabView = lazyScreen(() => import("@/lab/LabView"), "LabView");
const DemoMessagesView = lazyScreen(() => import("./help/DemoMessagesView"), "DemoMessagesView");
const HelpView = lazyScreen(() => import("./help/HelpView"), "HelpView");

// The layout's screens by path: the route table and the preload of a start's screen.
const LAYOUT_SCREENS: ReadonlyArray<readonly [path: string, screen: LazyScreen]> = [
  ["/chat", ChatView],
  ["/dashboard", DashboardView],
  ["/lab", LabView],
  ["/analytics", AnalyticsView],
  ["/settings", SettingsView],
  ["/settings/providers", ProvidersView],
  ["/settings/providers/:slug", ProviderDetailView],
  ["/my-api-keys", MyApiKeysView],
  ["/profile", ProfileView],
  ["/credit-balance", CreditBalanceView],
  ["/green-ai", GreenAiView],
  ["/knowledge", KnowledgeView],
  ["/reports", ReportsView],
  ["/reports/klima", KlimaReportView],
  ["/reports/total", TotalReportView],
  ["/reports/models", ModelsReportView],
  ["/reports/orvek", OrvekReportView],
  ["/reports/compliance", ComplianceReportView],
  ["/logs", LogsView],
  ["/logs/requests", RequestLogView],
  ["/logs/audit", AuditLogView],
  ["/logs/recall", RecallLogView],
  ["/help", HelpView],
  ["/help/demo", DemoMessagesView],
];

/**
 * Starts loading the module of the screen that a signed-in start shows: the screen of `path`, or
 * the chat, where the guards send everyone else. Called while the start-up still waits, so the
 * screen is in when the splash ends.
 */
export function preloadLandingScreen(path: string): Promise<unknown> {
  const screen = path === "/quickchat" ? QuickChat : LAYOUT_SCREENS.find(([p]) => p === path)?.[1];
  return (screen ?? ChatView).preload();
}

/**
 * Where the page's own entry ("/", or "/index.html" as the window loads it) leads the current
 * user, as the catch-all and its guard would; null for any other path, which its route decides.
 */
export function entryTarget(pathname: string): string | null {
  if (pathname !== "/" && pathname !== "/index.html") return null;
  const { isConnectedToTolmar, welcomeCompleted } = useSettingsStore.getState();
  return guardTarget("layout", isConnectedToTolmar, welcomeCompleted) ?? "/chat";
}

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
            <ScreenPainted />
          </Guard>
        }
      />
      <Route
        path="/welcome"
        element={
          <Guard route="welcome">
            <GetStartedView />
            <ScreenPainted />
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
        {LAYOUT_SCREENS.map(([path, Screen]) => (
          <Route key={path} path={path} element={<Screen />} />
        ))}
        <Route path="/savings" element={<Navigate to="/dashboard" replace />} />
      </Route>
      {/* an unknown path goes on behind the layout's guard without drawing the layout first: that
          frame, sidebar and all, would only be thrown away */}
      <Route
        path="*"
        element={
          <Guard route="layout">
            <Navigate to="/chat" replace />
          </Guard>
        }
      />
    </Routes>
  );
}
