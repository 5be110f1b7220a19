// The renderer of a message's text: code boxes, tool cards and text with bold runs, all of it as
// text nodes (an answer that holds markup shows its characters). Long text and code bodies are
// drawn in blocks, each kept while its characters stay the same, and in paragraphs of blocks cut
// at line breaks, so a streaming answer is cut, redrawn and laid out again only at its tail.
import { memo, useMemo, useState } from "react";
import { grownBlocks, lineGroups, textBlocks } from "./blocks";
import { boldRuns, segmentText, shownSegments, type Segment } from "./segments";
import { ToolCard } from "./ToolCard";

const TextBlock = memo(function TextBlock({ text }: { text: string }) {
  const runs = useMemo(() => boldRuns(text), [text]);
  return runs.map((r, i) => (r.bold ? <strong key={i}>{r.text}</strong> : <span key={i}>{r.text}</span>));
});

const CodeBlock = memo(function CodeBlock({ text }: { text: string }) {
  return text;
});

/** The text's blocks; a text that grew is cut again from its last block on. */
function useBlocks(text: string, keepBold: boolean): string[] {
  // the last cut, kept from render to render and renewed while rendering when the text changed
  const [cut, setCut] = useState(() => ({ text, blocks: textBlocks(text, undefined, keepBold) }));
  if (cut.text === text) return cut.blocks;
  const next = { text, blocks: grownBlocks(cut.text, cut.blocks, text, undefined, keepBold) };
  setCut(next);
  return next.blocks;
}

const sameBlocks = (a: { blocks: readonly string[] }, b: { blocks: readonly string[] }) =>
  a.blocks.length === b.blocks.length && a.blocks.every((x, i) => x === b.blocks[i]);

const TextParagraph = memo(function TextParagraph({ blocks }: { blocks: readonly string[] }) {
  return blocks.map((b, i) => <TextBlock key={i} text={b} />);
}, sameBlocks);

const CodeParagraph = memo(function CodeParagraph({ blocks }: { blocks: readonly string[] }) {
  return blocks.map((b, i) => <CodeBlock key={i} text={b} />);
}, sameBlocks);

const TextSegment = memo(function TextSegment({ text }: { text: string }) {
  const groups = lineGroups(useBlocks(text, true));
  return (
    <div className="whitespace-pre-wrap">
      {groups.map((g, i) => (
        <div key={i}>
          <TextParagraph blocks={g} />
        </div>
      ))}
    </div>
  );
});

const CodeSegment = memo(function CodeSegment({ language, body }: { language: string | null; body: string }) {
  const groups = lineGroups(useBlocks(body, false));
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
          {groups.map((g, i) => (
            <span key={i} className="block">
              <CodeParagraph blocks={g} />
            </span>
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
  const segments = useMemo(() => shownSegments(segmentText(text)), [text]);
  return (
    <div data-testid="message-content">
      {segments.map((s, i) => (
        <SegmentView key={i} segment={s} />
      ))}
    </div>
  );
});
