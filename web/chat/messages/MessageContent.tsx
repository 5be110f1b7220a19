// The renderer of a message's text: code boxes, tool cards and text with bold runs, all of it as
// text nodes (an answer that holds markup shows its characters).
import { memo, useMemo } from "react";
import { boldRuns, segmentText, type Segment } from "./segments";
import { ToolCard } from "./ToolCard";

function TextSegment({ text }: { text: string }) {
  const runs = useMemo(() => boldRuns(text), [text]);
  return (
    <span className="whitespace-pre-wrap">
      {runs.map((r, i) => (r.bold ? <strong key={i}>{r.text}</strong> : <span key={i}>{r.text}</span>))}
    </span>
  );
}

function CodeSegment({ language, body }: { language: string | null; body: string }) {
  return (
    <div className="my-2 overflow-hidden rounded-md border border-varn-light-border dark:border-varn-dark-border">
      {language !== null && (
        <div
          data-testid="code-language"
          className="border-b border-varn-light-border bg-varn-light-surface px-3 py-1 font-mono text-[10px] text-varn-light-muted dark:border-varn-dark-border dark:bg-varn-dark-bg dark:text-varn-dark-muted"
        >
          {language}
        </div>
      )}
      <pre className="overflow-x-auto p-3 font-mono text-xs">
        <code>{body}</code>
      </pre>
    </div>
  );
}

function SegmentView({ segment }: { segment: Segment }) {
  switch (segment.kind) {
    case "text":
      return <TextSegment text={segment.text} />;
    case "code":
      return <CodeSegment language={segment.language} body={segment.body} />;
    case "tool":
      return <ToolCard info={segment.info} body={segment.body} />;
  }
}

export const MessageContent = memo(function MessageContent({ text }: { text: string }) {
  const segments = useMemo(() => segmentText(text), [text]);
  return (
    <div data-testid="message-content">
      {segments.map((s, i) => (
        <SegmentView key={i} segment={s} />
      ))}
    </div>
  );
});
