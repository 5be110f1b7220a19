// The frame of the account dialogs: a centred panel over a blurred black backdrop above every
// layer, a close button at the top right; the backdrop, the button and Escape close it.
import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";

export interface DialogFrameProps {
  closeLabel: string;
  onClose(): void;
  /** Escape does nothing while false (a request runs). */
  escapeCloses: boolean;
  labelledBy?: string;
  children: ReactNode;
}

export function DialogFrame({ closeLabel, onClose, escapeCloses, labelledBy, children }: DialogFrameProps) {
  const latest = useRef({ onClose, escapeCloses });
  useEffect(() => {
    latest.current = { onClose, escapeCloses };
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && latest.current.escapeCloses) latest.current.onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div
      data-testid="dialog-backdrop"
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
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
