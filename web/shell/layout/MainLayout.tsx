// The frame around every signed-in screen: title bar, banners, menu bar, sidebar (not on the
// chat, which has its own), the routed screen, the footer, and the dialogs reachable from anywhere.
import { Outlet, useLocation } from "react-router";
import { BuyCreditsModal } from "@/account/credits/BuyCreditsModal";
import { LogoutConfirm } from "@/shell/banners/LogoutConfirm";
import { RateLimitBanner } from "@/shell/banners/RateLimitBanner";
import { SessionWarningBanner } from "@/shell/banners/SessionWarningBanner";
import { SuspensionBanner } from "@/shell/banners/SuspensionBanner";
import { UpdateBanner } from "@/shell/banners/UpdateBanner";
import { WelcomeBackToast } from "@/shell/banners/WelcomeBackToast";
import { PageHelpDrawer } from "@/shell/help/PageHelpDrawer";
import { usePageHelpKey } from "@/shell/help/usePageHelpKey";
import { MenuBar } from "./MenuBar";
import { NavSidebar } from "./NavSidebar";
import { StatusFooter } from "./StatusFooter";
import { TitleBar } from "./TitleBar";

export function MainLayout() {
  const { pathname } = useLocation();
  usePageHelpKey();
  return (
    <div className="flex h-full flex-col overflow-hidden" data-vhx-layout>
      <TitleBar />
      <UpdateBanner />
      <SessionWarningBanner />
      <SuspensionBanner />
      <RateLimitBanner />
      <div className="shrink-0 border-b border-varn-light-border bg-varn-light-surface dark:border-varn-dark-border dark:bg-varn-dark-surface">
        <MenuBar />
      </div>
      <div className="flex min-h-0 flex-1">
        {pathname !== "/chat" && <NavSidebar />}
        <main className="custom-scrollbar min-w-0 flex-1 overflow-auto">
          <Outlet />
        </main>
      </div>
      <StatusFooter />
      <BuyCreditsModal />
      <LogoutConfirm />
      <WelcomeBackToast />
      <PageHelpDrawer />
    </div>
  );
}
