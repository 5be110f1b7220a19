// The welcome screen after the first sign-in: the two ways of paying, the sign-up bonuses and the
// savings split; the chosen payment mode is stored with the web API and in the settings, and the
// welcome is marked done (for good on this machine).
import { ExternalLink, Gift, KeyRound, LayoutDashboard, Sparkles, Wallet, type LucideIcon } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { saveCustomerType } from "@/account/customerType";
import { SavingsSplitCard } from "@/account/savings/SavingsSplitCard";
import { openTolmarUserLink, TOLMAR_PATHS } from "@/lib/urls";
import { StartStrip } from "@/shell/onboarding/StartStrip";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

type Choice = "credit" | "api";

const CHOICES: Record<Choice, { apiMode: "varn-credits" | "own-key"; next: string }> = {
  credit: { apiMode: "varn-credits", next: "/chat" },
  api: { apiMode: "own-key", next: "/my-api-keys" },
};

export function BenefitRow({ icon: Icon, text }: { icon: LucideIcon; text: string }) {
  return (
    <li className="flex items-center gap-3 text-sm">
      <Icon className="h-4 w-4 shrink-0 text-varn-accent" aria-hidden />
      <span>{text}</span>
    </li>
  );
}

export interface PaymentChoiceCardProps {
  selected: boolean;
  onClick(): void;
  icon: LucideIcon;
  title: string;
  body: string;
  badge?: string;
  accent: "success" | "accent";
}

export function PaymentChoiceCard({
  selected,
  onClick,
  icon: Icon,
  title,
  body,
  badge,
  accent,
}: PaymentChoiceCardProps) {
  const tone =
    accent === "success"
      ? {
          border: "border-varn-success bg-varn-success/5",
          icon: "text-varn-success",
          pill: "bg-varn-success/15 text-varn-success",
        }
      : {
          border: "border-varn-accent bg-varn-accent/5",
          icon: "text-varn-accent",
          pill: "bg-varn-accent/15 text-varn-accent",
        };
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={
        "flex w-full flex-col gap-2 rounded-xl border-2 p-4 text-left transition-colors " +
        (selected
          ? tone.border
          : "border-varn-light-border hover:border-varn-accent/50 dark:border-varn-dark-border dark:hover:border-varn-accent/50")
      }
    >
      <span className="flex items-center gap-2">
        <Icon
          className={"h-5 w-5 " + (selected ? tone.icon : "text-varn-light-muted dark:text-varn-dark-muted")}
          aria-hidden
        />
        <span className="font-semibold">{title}</span>
        {badge && (
          <span className={"ml-auto rounded-full px-2 py-0.5 text-[10px] font-semibold " + tone.pill}>{badge}</span>
        )}
      </span>
      <span className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{body}</span>
    </button>
  );
}

function BonusCard({ tone, badge, body }: { tone: "success" | "accent"; badge: string; body: string }): ReactNode {
  const cls =
    tone === "success" ? "border-varn-success/30 bg-varn-success/5" : "border-varn-accent/30 bg-varn-accent/5";
  return (
    <div className={"rounded-lg border p-4 " + cls}>
      <div className="mb-1 flex items-center gap-2">
        <Gift className={"h-4 w-4 " + (tone === "success" ? "text-varn-success" : "text-varn-accent")} aria-hidden />
        <span className="text-sm font-semibold">{badge}</span>
      </div>
      <p className="text-sm">{body}</p>
    </div>
  );
}

export function GetStartedView() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const [choice, setChoice] = useState<Choice>("credit");
  const [saving, setSaving] = useState(false);
  // the button is disabled while saving; the ref also stops a second press before that renders
  const savingRef = useRef(false);

  const onContinue = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      // the local choice takes effect whatever the web API answers
      await saveCustomerType(choice);
      const store = useSettingsStore.getState();
      store.setApiMode(CHOICES[choice].apiMode);
      store.setWelcomeCompleted(true);
      void navigate(CHOICES[choice].next, { replace: true });
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return (
    <div
      data-vhx-screen="GetStartedView"
      className="flex h-screen flex-col bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text"
    >
      <StartStrip windowButtons={false} />
      <div className="custom-scrollbar flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-[1100px] px-6 py-8">
          <div className="mb-8 flex flex-col items-center text-center">
            <div className="mb-4 flex h-12 w-12 items-center justify-center rounded-xl bg-varn-accent/15">
              <Sparkles className="h-6 w-6 text-varn-accent" aria-hidden />
            </div>
            <h1 className="mb-2 text-2xl font-semibold">{t("getStarted.title")}</h1>
            <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("getStarted.subtitle")}</p>
          </div>

          <div className="mb-6 grid grid-cols-1 gap-4 md:grid-cols-3">
            <BonusCard tone="success" badge={t("onboarding.creditBonusBadge")} body={t("onboarding.creditBonusBody")} />
            <BonusCard tone="accent" badge={t("onboarding.apiBonusBadge")} body={t("onboarding.apiBonusBody")} />
            <SavingsSplitCard variant="compact" />
          </div>

          <div className="mb-6 rounded-lg border border-varn-light-border p-4 dark:border-varn-dark-border">
            <h2 className="mb-3 text-sm font-semibold">{t("getStarted.benefitsHeader")}</h2>
            <ul className="flex flex-col gap-2">
              <BenefitRow icon={LayoutDashboard} text={t("getStarted.benefitDashboard")} />
              <BenefitRow icon={Wallet} text={t("getStarted.benefitCredits")} />
              <BenefitRow icon={KeyRound} text={t("getStarted.benefitByok")} />
            </ul>
          </div>

          <h2 className="mb-3 text-sm font-semibold">{t("getStarted.pickPaymentHeader")}</h2>
          <div className="mb-6 grid grid-cols-1 gap-4 md:grid-cols-2">
            <PaymentChoiceCard
              selected={choice === "credit"}
              onClick={() => setChoice("credit")}
              icon={Wallet}
              title={t("getStarted.payCreditTitle")}
              body={t("getStarted.payCreditBody")}
              badge={t("getStarted.payCreditBadge")}
              accent="success"
            />
            <PaymentChoiceCard
              selected={choice === "api"}
              onClick={() => setChoice("api")}
              icon={KeyRound}
              title={t("getStarted.payApiTitle")}
              body={t("getStarted.payApiBody")}
              accent="accent"
            />
          </div>

          <button
            type="button"
            disabled={saving}
            onClick={() => void onContinue()}
            className="w-full rounded-lg bg-varn-accent px-4 py-3 font-semibold text-white hover:bg-varn-accent2 disabled:cursor-wait disabled:opacity-70"
          >
            {saving ? t("getStarted.continuing") : t("getStarted.continueCta")}
          </button>
          <div className="mt-3 flex justify-center">
            <button
              type="button"
              onClick={() => void openTolmarUserLink(TOLMAR_PATHS.dashboard)}
              className="flex items-center gap-1 text-xs text-varn-accent hover:underline"
            >
              {t("getStarted.openDashboard")}
              <ExternalLink className="h-3 w-3" aria-hidden />
            </button>
          </div>
          <p className="mt-8 text-center text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {t("common.copyright")}
          </p>
        </div>
      </div>
    </div>
  );
}
