// The frame of a notice that floats over the page until the user closes it: its icon, its text
// and the close button, in either theme.
import { X } from "lucide-react";
import type { ReactNode } from "react";

/** The button that closes a notice, named by what it does. */
export function CloseButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={label}
      title={label}
      className="rounded p-1 text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
    >
      <X className="h-4 w-4" aria-hidden />
    </button>
  );
}

interface ToastProps {
  /** The notice's name in `data-vhx-toast`. */
  name: string;
  /** An alert is read out at once; other notices politely. */
  alert?: boolean;
  /** Where the notice sits and the colour of its edge. */
  className: string;
  icon: ReactNode;
  closeLabel: string;
  onClose: () => void;
  children: ReactNode;
}

export function Toast({ name, alert = false, className, icon, closeLabel, onClose, children }: ToastProps) {
  return (
    <div
      role={alert ? "alert" : "status"}
      aria-live={alert ? undefined : "polite"}
      data-vhx-toast={name}
      className={`fixed z-[60] flex w-[calc(100%-2rem)] items-start gap-3 rounded-lg border bg-varn-light-surface px-4 py-3 text-sm shadow-lg dark:bg-varn-dark-surface ${className}`}
    >
      {icon}
      <div className="min-w-0 flex-1">{children}</div>
      <CloseButton label={closeLabel} onClick={onClose} />
    </div>
  );
}
