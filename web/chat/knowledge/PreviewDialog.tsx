// The saved text of one document, as the AI sees it, over a dimmed window.
import { ExternalLink, X } from "lucide-react";
import { useModalDialog } from "@/shell/dialog/useModalDialog";
import { useTranslate } from "@/shell/useTranslate";
import { isUrlDocument, openInBrowser, sizeLine } from "./importText";

export function PreviewDialog({ doc, onClose }: { doc: { filename: string; content: string }; onClose(): void }) {
  const { t } = useTranslate();
  const dialog = useModalDialog(true, { onEscape: onClose });
  return (
    <div
      data-testid="knowledge-preview-overlay"
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/50 p-6"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={doc.filename}
        className="flex max-h-full w-full max-w-3xl flex-col rounded-xl border border-varn-light-border bg-white shadow-xl dark:border-varn-dark-border dark:bg-varn-dark-surface"
      >
        <div className="flex items-start gap-3 border-b border-varn-light-border p-4 dark:border-varn-dark-border">
          <div className="min-w-0 flex-1">
            <h2 className="truncate font-semibold">{doc.filename}</h2>
            <p className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
              {sizeLine(doc.content, t("knowledge.tokensSuffix")) + " · " + t("knowledge.previewSubtitle")}
            </p>
          </div>
          {isUrlDocument(doc.filename) && (
            <button
              type="button"
              title={t("knowledge.openInBrowser")}
              aria-label={t("knowledge.openInBrowser")}
              onClick={() => openInBrowser(doc.filename)}
              className="rounded p-1.5 hover:bg-varn-accent/10"
            >
              <ExternalLink size={16} />
            </button>
          )}
          <button
            type="button"
            title={t("common.close")}
            aria-label={t("common.close")}
            onClick={onClose}
            className="rounded p-1.5 hover:bg-varn-accent/10"
          >
            <X size={16} />
          </button>
        </div>
        <pre data-testid="knowledge-preview-text" className="overflow-auto whitespace-pre-wrap p-4 font-mono text-xs">
          {doc.content}
        </pre>
      </div>
    </div>
  );
}
