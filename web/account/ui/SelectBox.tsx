// A drop-down drawn by the page rather than the toolkit's theme, so its box and text follow the
// palette in both themes (the engine's own box stays light grey under the dark theme's text).
import { ChevronDown } from "lucide-react";
import type { SelectHTMLAttributes } from "react";

export function SelectBox<V extends string>({
  value,
  options,
  onChange,
  className = "",
  ...rest
}: Omit<SelectHTMLAttributes<HTMLSelectElement>, "value" | "onChange" | "children"> & {
  value: V;
  options: readonly { value: V; label: string }[];
  onChange(value: V): void;
}) {
  return (
    <span className="relative inline-flex">
      <select
        {...rest}
        value={value}
        onChange={(e) => onChange(e.target.value as V)}
        className={
          "w-full appearance-none rounded-lg border border-varn-light-border bg-white pr-8 text-sm text-varn-light-text dark:border-varn-dark-border dark:bg-varn-dark-bg dark:text-varn-dark-text " +
          className
        }
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown
        size={14}
        aria-hidden
        className="pointer-events-none absolute top-1/2 right-2.5 -translate-y-1/2 text-varn-light-muted dark:text-varn-dark-muted"
      />
    </span>
  );
}
