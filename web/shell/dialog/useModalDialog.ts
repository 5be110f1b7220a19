// The keyboard of a modal dialog: while it stands, the focus is inside it (on its element marked
// data-vhx-autofocus, else its first control, else the dialog itself), Tab and Shift+Tab go round
// its controls, Escape does what the dialog says, and when it goes the focus returns to the
// control that had it before. Of dialogs standing one above the other, only the top one acts.
import { useEffect, useRef } from "react";

const TABBABLE = [
  "a[href]",
  "area[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "iframe",
  "[contenteditable]:not([contenteditable=false])",
  "[tabindex]",
].join(",");

/** The controls inside `root` that Tab reaches, in document order. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest("[hidden],[inert]") && el.getAttribute("aria-hidden") !== "true",
  );
}

// the dialogs standing, the latest last
const stack: HTMLElement[] = [];

function focusInside(dialog: HTMLElement, from: "first" | "last" = "first") {
  const preferred = from === "first" ? dialog.querySelector<HTMLElement>("[data-vhx-autofocus]") : null;
  const list = tabbables(dialog);
  const candidates = [...(preferred ? [preferred] : []), ...(from === "first" ? list : list.reverse())];
  for (const el of candidates) {
    el.focus();
    if (document.activeElement === el) return;
  }
  dialog.focus();
}

export interface ModalDialogOptions {
  /** Called on Escape; without it Escape does nothing. */
  onEscape?: () => void;
}

/**
 * Attach the answer to the element with role="dialog"; the hook acts while `open` holds and that
 * element is mounted.
 */
export function useModalDialog<T extends HTMLElement = HTMLDivElement>(
  open: boolean,
  options: ModalDialogOptions = {},
) {
  const ref = useRef<T>(null);
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  useEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!dialog.hasAttribute("tabindex")) dialog.tabIndex = -1;
    stack.push(dialog);
    focusInside(dialog);

    const onTop = () => stack[stack.length - 1] === dialog;
    const onKey = (e: KeyboardEvent) => {
      if (!onTop() || e.defaultPrevented) return;
      if (e.key === "Escape") {
        const onEscape = latest.current.onEscape;
        if (!onEscape) return;
        e.preventDefault();
        e.stopPropagation();
        onEscape();
      } else if (e.key === "Tab" && !e.altKey && !e.ctrlKey && !e.metaKey) {
        const list = tabbables(dialog);
        const active = document.activeElement;
        const inside = active instanceof Node && dialog.contains(active);
        const at = inside ? list.indexOf(active as HTMLElement) : -1;
        if (list.length === 0) {
          e.preventDefault();
          dialog.focus();
        } else if (e.shiftKey && (at <= 0 || !inside)) {
          e.preventDefault();
          focusInside(dialog, "last");
        } else if (!e.shiftKey && (at === list.length - 1 || !inside)) {
          e.preventDefault();
          list[0].focus();
        }
      }
    };
    // a focus that lands behind the dialog (a click on the backdrop, a control that vanished) comes back
    const onFocusIn = (e: FocusEvent) => {
      if (onTop() && e.target instanceof Node && !dialog.contains(e.target)) focusInside(dialog);
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      stack.splice(stack.indexOf(dialog), 1);
      const below = stack[stack.length - 1];
      if (opener?.isConnected && (!below || below.contains(opener))) opener.focus();
      else if (below) focusInside(below);
    };
  }, [open]);

  return ref;
}
