// The overlay over the chat column while files are dragged over it.
import { Upload } from "lucide-react";
import { useTranslate } from "@/shell/useTranslate";

export function DropOverlay() {
  const { t } = useTranslate();
  return (
    <div
      data-testid="drop-overlay"
      className="pointer-events-none absolute inset-0 z-30 flex items-center justify-center bg-varn-accent/10 p-4"
    >
      <div className="flex h-full w-full flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-varn-accent text-varn-accent">
        <Upload size={40} />
        <span className="text-sm font-medium">{t("chat.dropFilesHere")}</span>
      </div>
    </div>
  );
}
