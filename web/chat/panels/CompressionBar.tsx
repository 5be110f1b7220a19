// How much the gateway compressed the prompt of an answer.
import { useTranslate } from "@/shell/useTranslate";
import { compressionShown } from "./rules";

const BAR = { success: "bg-varn-success", warning: "bg-varn-warning", accent: "bg-varn-accent" } as const;

interface Props {
  originalTokens?: number;
  compressedTokens?: number;
  compressionRatio?: number;
}

export function CompressionBar({ originalTokens, compressedTokens, compressionRatio }: Props) {
  const { t } = useTranslate();
  const shown = compressionShown(compressionRatio);
  if (!shown) return null;
  return (
    <div
      data-testid="compression-bar"
      className="flex items-center gap-2 text-[11px] text-varn-light-muted dark:text-varn-dark-muted"
    >
      {!!originalTokens && !!compressedTokens && (
        <span className="font-mono">
          {originalTokens} → {compressedTokens} {t("common.tokens")}
        </span>
      )}
      <span className="text-varn-accent">via O(1) indexing</span>
      <span className="h-1 w-20 overflow-hidden rounded bg-varn-light-border dark:bg-varn-dark-border">
        <span
          data-testid="compression-fill"
          data-tone={shown.tone}
          className={`block h-full ${BAR[shown.tone]}`}
          style={{ width: `${shown.percent}%` }}
        />
      </span>
      <span>{shown.percent}%</span>
    </div>
  );
}
