// The renderer of a message's text: code boxes, tool cards and text with bold runs, all of it as
// text nodes (an answer that holds markup shows its characters). Long text and code bodies are
// drawn in blocks, each kept while its characters stay the same, so a streaming answer redraws
// only its tail.
import { memo, useMemo } from "react";
import { textBlocks } from "./blocks";
import { boldRuns, segmentText, type Segment } from "./segments";
import { ToolCard } from "./ToolCard";

const TextBlock = memo(function TextBlock({ text }: { text: string }) {
  const runs = useMemo(() => boldRuns(text), [text]);
  return runs.map((r, i) => (r.bold ? <strong key={i}>{r.text}</strong> : <span key={i}>{r.text}</span>));
});

const CodeBlock = memo(function CodeBlock({ text }: { text: string }) {
  return text;
});

const TextSegment = memo(function TextSegment({ text }: { text: string }) {
  const blocks = useMemo(() => textBlocks(text), [text]);
  return (
    <span className="whitespace-pre-wrap">
      {blocks.map((b, i) => (
        <TextBlock key={i} text={b} />
      ))}
    </span>
  );
});

const CodeSegment = memo(function CodeSegment({ language, body }: { language: string | null; body: string }) {
  const blocks = useMemo(() => textBlocks(body, undefined, false), [body]);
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
        <code>
          {blocks.map((b, i) => (
            <CodeBlock key={i} text={b} />
          ))}
        </code>
      </pre>
    </div>
  );
});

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
