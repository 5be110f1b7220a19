// A masked key field with show/hide and copy buttons.
import { useEffect, useRef, useState } from "react";
import { Check, Copy, Eye, EyeOff } from "lucide-react";
import { errorText } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";

const COPIED_MS = 1500;

export function SecretInput(props: {
  value: string;
  onChange(value: string): void;
  placeholder?: string;
  className?: string;
  ariaLabel?: string;
}) {
  const { t } = useTranslate();
  const [revealed, setRevealed] = useState(false);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(props.value);
    } catch (e) {
      console.warn("[SecretInput] clipboard write failed:", errorText(e));
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };

  const revealLabel = revealed ? t("keyField.hide") : t("keyField.show");
  const copyLabel = copied ? t("keyField.copied") : t("keyField.copy");
  return (
    <div className={"relative " + (props.className ?? "")}>
      <input
        type={revealed ? "text" : "password"}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        placeholder={props.placeholder}
        aria-label={props.ariaLabel}
        autoComplete="off"
        spellCheck={false}
        className="w-full rounded-lg border border-varn-light-border bg-white py-2 pl-3 pr-16 font-mono text-sm outline-none focus:border-varn-accent dark:border-varn-dark-border dark:bg-varn-dark-bg"
      />
      <div className="absolute right-2 top-1/2 flex -translate-y-1/2 gap-1">
        <button type="button" title={revealLabel} aria-label={revealLabel} onClick={() => setRevealed(!revealed)}>
          {revealed ? <EyeOff size={16} aria-hidden /> : <Eye size={16} aria-hidden />}
        </button>
        <button
          type="button"
          title={copyLabel}
          aria-label={copyLabel}
          disabled={props.value === ""}
          onClick={() => void copy()}
          className="disabled:opacity-40"
        >
          {copied ? <Check size={16} className="text-varn-success" aria-hidden /> : <Copy size={16} aria-hidden />}
        </button>
      </div>
    </div>
  );
}
