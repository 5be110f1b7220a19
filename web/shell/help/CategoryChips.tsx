// The row of category chips above the help articles and the demo prompts: "all" first, then one
// chip per category; the chosen one is pressed.
export function CategoryChips<C extends string>(p: {
  categories: readonly C[];
  selected: C | null;
  onSelect(category: C | null): void;
  allLabel: string;
  label(category: C): string;
}) {
  const chip = (selected: boolean) =>
    `rounded-full border px-3 py-1 text-sm ${
      selected
        ? "border-varn-accent bg-varn-accent/10 text-varn-accent"
        : "border-varn-light-border text-varn-light-muted hover:text-varn-light-text dark:border-varn-dark-border dark:text-varn-dark-muted dark:hover:text-varn-dark-text"
    }`;
  return (
    <div className="flex flex-wrap gap-2">
      {[null, ...p.categories].map((c) => (
        <button
          key={c ?? ""}
          type="button"
          aria-pressed={p.selected === c}
          className={chip(p.selected === c)}
          onClick={() => p.onSelect(c)}
        >
          {c === null ? p.allLabel : p.label(c)}
        </button>
      ))}
    </div>
  );
}
