// The sign-in screen until its full form is built: the title and the sign-in button, which signs
// in through the browser and runs the signed-in steps (the route guards then move on).
import { useRef } from "react";
import { login } from "@/lib/authService";
import { errorText } from "@/lib/bridge";
import { signedInSteps } from "@/shell/signedIn";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

export function OnboardingView() {
  const { t } = useTranslate();
  const signingIn = useRef(false);
  const onSignIn = async () => {
    if (signingIn.current) return;
    signingIn.current = true;
    try {
      await login();
      const { language, currency } = useSettingsStore.getState();
      await signedInSteps(language, currency);
    } catch (e) {
      console.warn("[onboarding] Sign-in failed:", errorText(e));
    } finally {
      signingIn.current = false;
    }
  };
  return (
    <section className="flex h-full flex-col items-center" data-vhx-screen="OnboardingView">
      {/* the frameless window moves by this strip */}
      <div className="h-12 w-full shrink-0" data-vhx-drag-region />
      <div className="flex flex-1 flex-col items-center justify-center gap-4 p-6">
        <h1 className="text-xl font-semibold">{t("onboarding.title")}</h1>
        <button
          type="button"
          className="rounded bg-varn-accent px-4 py-2 font-medium text-white hover:bg-varn-accent2"
          onClick={() => void onSignIn()}
        >
          {t("onboarding.cta")}
        </button>
      </div>
    </section>
  );
}
