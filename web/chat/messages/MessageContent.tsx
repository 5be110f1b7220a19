// The renderer of a message's text: code boxes, tool cards and text with bold runs, all of it as
// text nodes (an answer that holds markup shows its characters). A growing answer is cut piece by
// piece (growingContent.ts): settled segments keep their objects, and a long text is drawn as
// blocks of about 4,096 characters, each a box of its own that is kept while its characters stay
// the same, so a streaming answer is cut, redrawn and laid out again only at its end. Code bodies
// are drawn in paragraphs of blocks cut at line breaks, as their lines do not wrap.
import { memo, useMemo, useState } from "react";
import type { StreamingText, TypedLog } from "@/store/chatStore";
import { grownBlocks, lineGroups, textBlocks } from "./blocks";
import { GrowingContent, type Part } from "./growingContent";
import { boldRuns } from "./segments";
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

const CodeParagraph = memo(function CodeParagraph({ blocks }: { blocks: readonly string[] }) {
  return blocks.map((b, i) => <CodeBlock key={i} text={b} />);
}, sameBlocks);

// a text's block as a box of its own: the web view lays out only the boxes that changed
const TextBox = memo(function TextBox({ text }: { text: string }) {
  return (
    <div>
      <TextBlock text={text} />
    </div>
  );
});

/** How many settled blocks are drawn by one element, which React passes over once it is full. */
const GROUP = 64;

const SettledGroup = memo(
  function SettledGroup({ blocks, from, to }: { blocks: readonly string[]; from: number; to: number }) {
    return blocks.slice(from, to).map((b, i) => <TextBox key={from + i} text={b} />);
  },
  // the settled blocks only ever grow: the same range of the same list draws the same
  (a, b) => a.blocks === b.blocks && a.from === b.from && a.to === b.to,
);

const TextPart = memo(function TextPart({ part }: { part: Extract<Part, { kind: "text" }> }) {
  const { settled, open } = part.blocks;
  const live = useMemo(() => textBlocks(open + part.tail), [open, part.tail]);
  const groups: number[] = [];
  for (let from = 0; from < settled.length; from += GROUP) groups.push(from);
  return (
    <div className="whitespace-pre-wrap">
      {groups.map((from) => (
        <SettledGroup key={from} blocks={settled} from={from} to={Math.min(settled.length, from + GROUP)} />
      ))}
      {live.map((b, i) => (
        <TextBox key={settled.length + i} text={b} />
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

const PartView = memo(function PartView({ part }: { part: Part }) {
  switch (part.kind) {
    case "text":
      return <TextPart part={part} />;
    case "code":
      return <CodeSegment language={part.language} body={part.body} />;
    case "tool":
      return <ToolCard info={part.info} body={part.body} />;
  }
});

/** A message's drawn segments. */
export function MessageParts({ parts }: { parts: readonly Part[] }) {
  return (
    <div data-testid="message-content">
      {parts.map((p, i) => (
        <PartView key={i} part={p} />
      ))}
    </div>
  );
}

/** What one drawn message has fed its growing cut; taking up the same text again changes nothing. */
class Feeder {
  private content: GrowingContent | null = null;
  private log: TypedLog | null = null;
  private count = 0;
  private text = "";
  private parts: Part[] = [];

  constructor(private readonly answer: boolean) {}

  private start(text: string, log: TypedLog | null): GrowingContent {
    const content = new GrowingContent(this.answer);
    content.push(text);
    this.content = content;
    this.text = text;
    this.log = log;
    this.count = 0;
    return content;
  }

  update(text: string, slot: StreamingText | null): Part[] {
    let content = this.content;
    const before = content;
    if (slot !== null) {
      if (content === null || this.log !== slot.log || this.count > slot.count)
        content = this.start(slot.log.base, slot.log);
      for (; this.count < slot.count; this.count++) content.push(slot.log.pieces[this.count]);
      this.text = slot.text;
    } else if (content === null || this.text !== text) {
      // (an answer that settles into its message holds the slot's own string, which compares at once)
      if (content !== null && text.length > this.text.length && text.startsWith(this.text)) {
        content.push(text.slice(this.text.length));
        this.text = text;
      } else content = this.start(text, null);
      this.log = null;
    }
    if (content !== before || content.length !== this.fedLength) {
      this.fedLength = content.length;
      this.parts = content.parts();
    }
    return this.parts;
  }

  private fedLength = -1;
}

/**
 * The drawn segments of a message's text, or of the answer being typed (`slot`): a text that grew
 * from the one drawn before is taken up from where that one ended.
 */
export function useGrowingParts(text: string, slot: StreamingText | null, answer: boolean): Part[] {
  const [feeder] = useState(() => new Feeder(answer));
  return feeder.update(text, slot);
}

export const MessageContent = memo(function MessageContent({
  text,
  answer = false,
}: {
  text: string;
  answer?: boolean;
}) {
  return <MessageParts parts={useGrowingParts(text, null, answer)} />;
});
