// The budget slider: from 1 (strongest compression) to 5 (fastest answers), sent with every
// message as "X-Varn-Budget". Not saved: each window starts at 3.
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";

const levelKey = (level: number) => `chat.budgetLevel${level}` as TranslationKey;

export function BudgetSlider() {
  const { t } = useTranslate();
  const level = useChatStore((s) => s.budgetLevel);
  const text = t(levelKey(level));
  return (
    <div
      className="flex items-center gap-2 text-xs text-gray-500 dark:text-gray-400"
      title={text}
      data-testid="budget-slider"
    >
      <span>{t("chat.budgetSaving")}</span>
      <input
        type="range"
        min={1}
        max={5}
        step={1}
        value={level}
        onChange={(e) => useChatStore.getState().setBudgetLevel(Number(e.target.value))}
        aria-label={`${t("chat.budgetSaving")} — ${t("chat.budgetPerformance")}`}
        aria-valuetext={text}
        title={text}
        className="w-24 accent-varn-accent"
      />
      <span>{t("chat.budgetPerformance")}</span>
      <span className="w-3 text-center font-medium text-varn-accent">{level}</span>
    </div>
  );
}
