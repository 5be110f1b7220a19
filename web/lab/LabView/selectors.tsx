// The lab's two drop-downs: the test to run and the model it is billed against.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronDown } from "lucide-react";
import { MODEL_OPTION_HEADER } from "../labFormat";
import { type LabTestDefinition } from "../labTestService";
import { card, muted, optionClass } from "./ui";
import { LabTestIcon } from "./LabTestIcon";

export function TestSelector(props: {
  label: string;
  ready: string;
  definitions: LabTestDefinition[];
  selected: LabTestDefinition;
  open: boolean;
  setOpen: (open: boolean) => void;
  onChoose: (id: string) => void;
}) {
  const { label, ready, definitions, selected, open, setOpen, onChoose } = props;
  return (
    <div className="relative">
      <span className={`mb-1 block text-xs font-semibold uppercase ${muted}`} id="lab-test-label">
        {label}
      </span>
      <button
        type="button"
        className={`flex w-full items-center gap-2 text-left ${card} py-2`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby="lab-test-current lab-test-label"
        onClick={() => setOpen(!open)}
      >
        <LabTestIcon icon={selected.icon} />
        {/* the name starts with what the button shows, then its caption */}
        <span id="lab-test-current" className="flex items-center gap-2">
          <span className="font-medium">{selected.name}</span>
          {selected.durationEstimate && <span className={`text-sm ${muted}`}>· {selected.durationEstimate}</span>}
        </span>
        <ChevronDown size={16} className={`ml-auto transition-transform ${open ? "rotate-180" : ""}`} aria-hidden />
      </button>
      {open && (
        <ul
          role="listbox"
          aria-labelledby="lab-test-label"
          className="absolute z-20 mt-1 max-h-80 w-full overflow-y-auto rounded-lg border border-varn-light-border bg-varn-light-bg shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
          onKeyDown={(e) => e.key === "Escape" && setOpen(false)}
        >
          {definitions.map((d) => (
            <li
              key={d.id}
              role="option"
              aria-selected={d.id === selected.id}
              tabIndex={0}
              className={`cursor-pointer px-3 py-2 hover:bg-varn-accent/10 ${d.id === selected.id ? "text-varn-accent" : ""}`}
              onClick={() => onChoose(d.id)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && onChoose(d.id)}
            >
              <div className="flex items-center gap-2">
                <LabTestIcon icon={d.icon} />
                <span className="font-medium">{d.name}</span>
                {d.durationEstimate && <span className={`text-sm ${muted}`}>· {d.durationEstimate}</span>}
                <span className="ml-auto rounded bg-varn-success/15 px-2 text-xs text-varn-success">{ready}</span>
              </div>
              <p className={`mt-0.5 line-clamp-2 text-xs ${muted}`}>{d.summary}</p>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/**
 * The model picker: a monospaced listbox of our own, since the desktop's native popup for a select
 * element draws its rows in the system font and breaks the padded columns.
 */
export function ModelSelector(props: {
  label: string;
  auto: string;
  hint: string;
  choices: { value: string; text: string }[];
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
}) {
  const { label, auto, hint, choices, value, onChange, disabled } = props;
  const [open, setOpen] = useState(false);
  const options = [{ value: "", text: auto }, ...choices];
  const current = options.find((o) => o.value === value) ?? options[0];
  const [active, setActive] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (open) listRef.current?.focus();
  }, [open]);

  const choose = (v: string) => {
    onChange(v);
    setOpen(false);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") setOpen(false);
    else if (e.key === "ArrowDown") setActive((i) => Math.min(options.length - 1, i + 1));
    else if (e.key === "ArrowUp") setActive((i) => Math.max(0, i - 1));
    else if (e.key === "Enter") choose(options[active].value);
    else return;
    e.preventDefault();
  };

  return (
    <div className="relative">
      <span className={`mb-1 block text-xs font-semibold uppercase ${muted}`} id="lab-model-label">
        {label}
      </span>
      <button
        type="button"
        className={`flex w-full items-center gap-2 text-left font-mono text-xs whitespace-pre ${card} py-2 disabled:opacity-50`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby="lab-model-current lab-model-label"
        disabled={disabled}
        onClick={() => {
          setActive(Math.max(0, options.indexOf(current)));
          setOpen(!open);
        }}
      >
        <span id="lab-model-current" className="overflow-hidden">
          {current.text}
        </span>
        <ChevronDown size={14} className="ml-auto shrink-0" aria-hidden />
      </button>
      {open && !disabled && (
        <ul
          ref={listRef}
          role="listbox"
          tabIndex={-1}
          aria-labelledby="lab-model-label"
          aria-activedescendant={`lab-model-${active}`}
          className="absolute z-20 mt-1 max-h-80 w-full overflow-auto rounded-lg border border-varn-light-border bg-varn-light-bg font-mono text-xs whitespace-pre shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
          onKeyDown={onKey}
        >
          <li
            role="option"
            id="lab-model-0"
            aria-selected={value === ""}
            className={optionClass(active === 0)}
            onClick={() => choose("")}
          >
            {auto}
          </li>
          <li role="option" aria-disabled="true" aria-selected={false} className={`px-3 py-1 ${muted}`}>
            {MODEL_OPTION_HEADER}
          </li>
          {choices.map((c, i) => (
            <li
              key={c.value}
              role="option"
              id={`lab-model-${i + 1}`}
              aria-selected={value === c.value}
              className={optionClass(active === i + 1)}
              onClick={() => choose(c.value)}
            >
              {c.text}
            </li>
          ))}
        </ul>
      )}
      <p className={`mt-1 text-xs ${muted}`}>{hint}</p>
    </div>
  );
}
