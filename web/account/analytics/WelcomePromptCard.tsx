// The scaling chart's stand-in before the first answer: what blocks a first message, or a
// button that sends a ready-made one.
import { ArrowRight, KeyRound, Sparkles, TriangleAlert, Wallet } from "lucide-react";
import { useNavigate } from "react-router";
import { useBillingSettings } from "@/lib/billingSettings";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { welcomeBlocker } from "./analyticsFigures";

export function WelcomePromptCard() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const hasUserMessage = useChatStore((s) => s.messages.some((m) => m.role === "user"));
  const apiMode = useSettingsStore((s) => s.apiMode);
  const connected = useSettingsStore((s) => s.isConnectedToTolmar);
  const balance = useSettingsStore((s) => s.creditBalance);
  const providerKeys = useSettingsStore((s) => s.providerKeys);
  const critical = useBillingSettings().lowBalanceCriticalUsd;
  if (hasUserMessage) return null;
  const blocker = welcomeBlocker(apiMode, connected, balance, providerKeys);
  if (blocker) {
    const form = {
      noVarnConnection: [
        t("welcomeCta.noVarnTitle"),
        t("welcomeCta.noVarnBody"),
        t("welcomeCta.fixGoToSettings"),
        "/settings?tab=api-mode",
      ],
      noProviderKey: [
        t("welcomeCta.noProviderKeyTitle"),
        t("welcomeCta.noProviderKeyBody"),
        t("welcomeCta.fixGoToSettings"),
        "/settings?tab=api-mode",
      ],
      zeroBalance: [
        t("welcomeCta.zeroBalanceTitle"),
        t("welcomeCta.zeroBalanceBody"),
        t("welcomeCta.fixBuyCredits"),
        "/credit-balance",
      ],
    }[blocker];
    const danger = blocker === "zeroBalance";
    return (
      <div data-blocker={blocker} className="mx-auto flex max-w-md flex-col items-center gap-2 text-center">
        <span
          className={
            "rounded-full p-3 " +
            (danger ? "bg-varn-danger/15 text-varn-danger" : "bg-varn-warning/15 text-varn-warning")
          }
        >
          {danger ? <Wallet aria-hidden /> : <KeyRound aria-hidden />}
        </span>
        <h3 className="font-semibold">{form[0]}</h3>
        <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{form[1]}</p>
        <button
          type="button"
          onClick={() => void navigate(form[3])}
          className="flex items-center gap-2 rounded bg-varn-accent px-3 py-1.5 text-sm text-white"
        >
          {form[2]}
          <ArrowRight size={16} aria-hidden />
        </button>
      </div>
    );
  }
  const low = apiMode === "varn-credits" && critical !== null && balance > 0 && balance < critical;
  return (
    <div className="mx-auto flex max-w-md flex-col items-center gap-2 text-center">
      <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("scalingProof.waitingForData")}</p>
      <button
        type="button"
        onClick={() => {
          useChatStore.getState().setPendingSeedPrompt({ text: t("scalingProof.welcomePrompt"), autoSend: true });
          void navigate("/chat");
        }}
        className="flex items-center gap-2 rounded-full bg-varn-accent px-4 py-2 text-sm text-white"
      >
        <Sparkles size={16} aria-hidden />
        {t("scalingProof.sendWelcomeCta")}
      </button>
      <p className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("scalingProof.sendWelcomeHint")}</p>
      {low && (
        <p className="flex items-center gap-1 text-xs text-varn-warning">
          <TriangleAlert size={14} aria-hidden />
          {t("welcomeCta.lowBalanceHeadsUp")}
        </p>
      )}
    </div>
  );
}
