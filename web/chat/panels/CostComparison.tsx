// In direct mode, an estimate of what an answer would have cost with and without the gateway,
// for the model chosen now.
import { useEffect, useState } from "react";
import { ArrowLeftRight } from "lucide-react";
import { useCurrency } from "@/lib/currency";
import { getFormulas } from "@/lib/greenAiFormulas";
import { liveContent, messageIndex, useChatStore } from "@/store/chatStore";
import { useModelStore } from "@/store/modelStore";
import { useSettingsStore } from "@/store/settingsStore";
import { useTranslate } from "@/shell/useTranslate";
import { costEstimate } from "./rules";

function Estimate({ messageId }: { messageId: string }) {
  const { t } = useTranslate();
  const { formatCostPrecise: money } = useCurrency();
  const [ratio, setRatio] = useState<number | null>(null);
  const selectedModelId = useChatStore((s) => s.selectedModelId);
  const model = useModelStore((s) => s.models.find((m) => m.id === selectedModelId));
  // the answer and the question before it; a settled pair keeps its strings, so streaming elsewhere redraws nothing
  const answer = useChatStore((s) => {
    const at = messageIndex(s.messages, messageId);
    return at >= 0 && s.messages[at].role === "assistant" ? liveContent(s, s.messages[at]) : null;
  });
  const question = useChatStore((s) => {
    const at = messageIndex(s.messages, messageId);
    for (let i = at - 1; i >= 0; i--) if (s.messages[i].role === "user") return s.messages[i].content;
    return null;
  });

  useEffect(() => {
    let live = true;
    void getFormulas().then((f) => {
      if (live) setRatio(f.compressionRatioDefault);
    });
    return () => {
      live = false;
    };
  }, []);

  if (ratio === null || !model || answer === null || question === null) return null;
  const est = costEstimate(question, answer, model.inputPricePer1k, model.outputPricePer1k, ratio);
  if (!est) return null;
  return (
    <div
      data-testid="cost-comparison"
      className="inline-flex items-center gap-1 rounded border border-varn-light-border px-2 py-0.5 text-[11px] dark:border-varn-dark-border"
    >
      <ArrowLeftRight size={11} />
      <span>{t("costComparison.withoutVarn")}:</span>
      <span className="font-mono">{money(est.without)}</span>
      <span>/</span>
      <span>{t("costComparison.withVarn")}:</span>
      <span className="font-mono text-varn-accent">{money(est.with)}</span>
      <span className="italic" title={t("costComparison.disclaimerEstimate")}>
        ~
      </span>
    </div>
  );
}

export function CostComparison({ messageId }: { messageId: string }) {
  const direct = useSettingsStore((s) => s.apiMode === "own-key" && !s.useProxy);
  return direct ? <Estimate messageId={messageId} /> : null;
}
