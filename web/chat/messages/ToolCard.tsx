// One tool call of an answer: a badge, the tool's name and its argument preview; opened, the
// arguments and the output.
import { memo, useMemo, useState } from "react";
import { readToolCall, toolBlocks } from "./segments";

// fixed texts, the same in both languages
const FAILED = "feilet";
const TOOL = "verktøy";

export const ToolCard = memo(function ToolCard({ info, body }: { info: string; body: string }) {
  const [open, setOpen] = useState(false);
  const call = useMemo(() => readToolCall(info, body), [info, body]);
  const blocks = useMemo(() => (call.isJson ? toolBlocks(call.parsed) : null), [call]);
  const tint = call.failed ? "border-varn-danger/50 bg-varn-danger/10" : "border-varn-accent/40 bg-varn-accent/10";
  return (
    <div data-testid="tool-card" className={`my-2 rounded-md border text-xs ${tint}`}>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-2 px-3 py-1.5 text-left"
      >
        <span
          className={`rounded px-1.5 py-0.5 font-mono text-[10px] uppercase ${call.failed ? "bg-varn-danger/20 text-varn-danger" : "bg-varn-accent/20 text-varn-accent"}`}
        >
          {call.failed ? FAILED : TOOL}
        </span>
        <span className="font-mono font-bold">{call.name}</span>
        {!open && call.preview !== null && (
          <span className="min-w-0 flex-1 truncate text-varn-light-muted dark:text-varn-dark-muted">
            {call.preview}
          </span>
        )}
        <span className="ml-auto">{open ? "▼" : "▶"}</span>
      </button>
      {open &&
        (blocks ? (
          <div className="space-y-1 px-3 pb-2">
            <div className="font-semibold">Args</div>
            <pre className="overflow-x-auto font-mono whitespace-pre-wrap">{blocks.args}</pre>
            <div className="font-semibold">Output</div>
            <pre className="max-h-64 overflow-auto font-mono whitespace-pre-wrap">{blocks.output}</pre>
          </div>
        ) : (
          <pre className="max-h-64 overflow-auto px-3 pb-2 font-mono whitespace-pre-wrap">{body}</pre>
        ))}
    </div>
  );
});
