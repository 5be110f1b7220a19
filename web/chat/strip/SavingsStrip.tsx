// The open conversation's savings at the right of the chat's toolbar, or in direct mode an offer
// to route through the gateway.
import { TriangleAlert, Zap } from "lucide-react";
import { useCurrency } from "@/lib/currency";
import { openConversationSums, useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { useTranslate } from "@/shell/useTranslate";
import { groupDigits } from "../digits";
import { figuresFromSums } from "./stripFigures";

export function SavingsStrip() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  // the store keeps the sums as messages come and change; typed text leaves them as they are
  const f = figuresFromSums(useChatStore(openConversationSums));
  const direct = useSettingsStore((s) => s.apiMode !== "varn-credits" && !s.useProxy);
  if (direct)
    return (
      <div data-testid="savings-strip" className="flex items-center gap-1 text-xs">
        <TriangleAlert size={13} className="text-varn-warning" />
        <span>{t("chat.proxyDisabled")}</span>
        <button
          type="button"
          className="text-varn-accent underline"
          onClick={() => useSettingsStore.getState().setApiMode("varn-credits")}
        >
          {t("chat.enableProxy")}
        </button>
      </div>
    );
  return (
    <div data-testid="savings-strip" className="flex items-center gap-1 text-xs whitespace-nowrap">
      <Zap size={12} className="text-varn-success" />
      <span data-testid="strip-tokens" className="font-mono text-varn-success">
        +{groupDigits(f.tokens, language)}
      </span>
      <span>{t("chat.savingsInConv")}</span>
      <span className="text-varn-light-muted dark:text-varn-dark-muted">|</span>
      <span data-testid="strip-money" className="font-mono text-varn-success">
        {formatCostPrecise(f.customerSavings > 0 ? f.customerSavings : f.grossSavings)}
      </span>
      <span>{t("chat.costInConv")}</span>
      {f.multiplier !== null && (
        <>
          <span className="text-varn-light-muted dark:text-varn-dark-muted">|</span>
          <span
            data-testid="strip-multiplier"
            className="font-mono text-varn-accent"
            title={t("chat.multiplierTooltip")}
          >
            {f.multiplier.toFixed(2)}×
          </span>
          <span>{t("chat.multiplierLonger")}</span>
        </>
      )}
    </div>
  );
}
