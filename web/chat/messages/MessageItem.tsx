// One message: a bubble with its rendered text (for an answer without text, the generating
// indicator while its stream is awaited, else a short notice) and, under an answer, the Details
// toggle that opens the answer's panels.
import { memo, useState } from "react";
import { Info } from "lucide-react";
import type { ChatMessage } from "@/chat/records";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { useTranslate } from "@/shell/useTranslate";
import { CompressionBar } from "../panels/CompressionBar";
import { CostComparison } from "../panels/CostComparison";
import { ModeBadge } from "../panels/ModeBadge";
import { ModelTag } from "../panels/ModelTag";
import { RecallPanel } from "../panels/RecallPanel";
import { SavingsBox } from "../panels/SavingsBox";
import { TrustPill } from "../panels/TrustPill";
import { NotSavedMark } from "../NotSavedMark";
import { GeneratingIndicator } from "./GeneratingIndicator";
import { MessageParts, useGrowingParts } from "./MessageContent";

function Details({ message: m }: { message: ChatMessage }) {
  return (
    <div data-testid="message-details" className="mt-1 flex flex-col items-start gap-1">
      {m.recallCount > 0 && m.firstTurn !== true && (
        <RecallPanel recallCount={m.recallCount} recallKeywords={m.recallKeywords} recallSources={m.recallSources} />
      )}
      <CompressionBar
        originalTokens={m.originalTokens}
        compressedTokens={m.compressedTokens}
        compressionRatio={m.compressionRatio}
      />
      <SavingsBox {...m} />
      <CostComparison messageId={m.id} />
      <ModeBadge
        mode={m.mode}
        firstTurn={m.firstTurn}
        balanceEstimated={m.balanceEstimated}
        billingDegradedReason={m.billingDegradedReason}
      />
      <ModelTag modelUsed={m.modelUsed} routingReason={m.routingReason} />
      {m.qrvData && typeof m.qrvData.confidence === "number" && m.qrvData.confidence > 0 && (
        <TrustPill
          qrvData={m.qrvData}
          modelUsed={m.modelUsed}
          recallCount={m.recallCount}
          recallKeywords={m.recallKeywords}
        />
      )}
    </div>
  );
}

export const MessageItem = memo(function MessageItem({ message }: { message: ChatMessage }) {
  const { t } = useTranslate();
  const showSavingsBox = useSettingsStore((s) => s.showSavingsBox);
  const [open, setOpen] = useState(false);
  const user = message.role === "user";
  // the answer being typed reads its text from the store's streaming slot, so only this
  // message redraws on each tick, and it takes up only the pieces typed since it was drawn
  const slot = useChatStore((s) => (s.streaming !== null && s.streaming.id === message.id ? s.streaming : null));
  // an answer is shown through the tag filter (`stripOrvekTags`), applied as the text grows
  const parts = useGrowingParts(message.content, slot, message.role === "assistant");
  // an answer without text is still being written only while its stream is awaited
  const receiving = useChatStore((s) => s.receivingId === message.id);
  const notSaved = useChatStore((s) => s.unsaved.has(message.id));
  return (
    <div
      data-testid="message"
      data-role={message.role}
      className={`flex flex-col ${user ? "items-end" : "items-start"}`}
    >
      <div
        className={
          user
            ? "max-w-[75%] rounded-2xl rounded-br-sm bg-varn-accent px-4 py-2 text-sm leading-relaxed whitespace-pre-wrap text-white"
            : "max-w-[75%] rounded-2xl rounded-bl-sm border border-varn-light-border bg-varn-light-surface px-4 py-2 text-sm leading-relaxed whitespace-pre-wrap dark:border-varn-dark-border dark:bg-varn-dark-surface"
        }
      >
        {user || parts.length > 0 ? (
          <MessageParts parts={parts} />
        ) : receiving ? (
          <GeneratingIndicator />
        ) : (
          <p data-testid="message-empty" className="text-xs text-varn-light-muted italic dark:text-varn-dark-muted">
            {t("chat.noAnswerText")}
          </p>
        )}
      </div>
      {/* under the bubble, where a reader at the end of a long answer sees it */}
      {notSaved && (
        <div className="mt-1">
          <NotSavedMark />
        </div>
      )}
      {!user && showSavingsBox && (
        <div className="max-w-[75%]">
          <button
            type="button"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
            className="mt-0.5 inline-flex items-center gap-1 text-[11px] text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
          >
            <Info size={11} />
            {t("chat.messageDetails")} {open ? "▴" : "▾"}
          </button>
          {open && <Details message={message} />}
        </div>
      )}
    </div>
  );
});
