// The frame of the account dialogs: a centred panel over a blurred black backdrop above every
// layer, a close button at the top right; the backdrop, the button and Escape close it.
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { useModalDialog } from "@/shell/dialog/useModalDialog";

export interface DialogFrameProps {
  closeLabel: string;
  onClose(): void;
  /** Escape does nothing while false (a request runs). */
  escapeCloses: boolean;
  /** The id of the dialog's title: its accessible name. */
  labelledBy: string;
  children: ReactNode;
}

export function DialogFrame({ closeLabel, onClose, escapeCloses, labelledBy, children }: DialogFrameProps) {
  // Escape is the dialog's only while it may close by it (a running request keeps it)
  const dialog = useModalDialog(true, { onEscape: escapeCloses ? onClose : undefined });
  return (
    <div
      data-testid="dialog-backdrop"
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className="relative w-full max-w-md rounded-xl bg-varn-light-bg p-6 text-varn-light-text shadow-2xl dark:bg-varn-dark-surface dark:text-varn-dark-text"
      >
        <button
          type="button"
          aria-label={closeLabel}
          onClick={onClose}
          className="absolute top-3 right-3 rounded p-1 text-varn-light-muted hover:text-varn-light-text dark:text-varn-dark-muted dark:hover:text-varn-dark-text"
        >
          <X size={18} aria-hidden />
        </button>
        {children}
      </div>
    </div>
  );
}
