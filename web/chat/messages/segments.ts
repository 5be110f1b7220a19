// How a message's text is cut for drawing: fenced code blocks, tool-call blocks and plain text,
// and bold runs within plain text. Nothing else of Markdown is read, and nothing becomes HTML.

export type Segment =
  | { kind: "text"; text: string }
  | { kind: "code"; language: string | null; body: string }
  | { kind: "tool"; info: string; body: string };

// a fence, the rest of its line as the info string, an optional line feed, the shortest body, the next fence
const FENCED = /```([^\n]*)\n?([\s\S]*?)```/g;

export function segmentText(text: string): Segment[] {
  const out: Segment[] = [];
  let last = 0;
  for (const m of text.matchAll(FENCED)) {
    const at = m.index;
    if (at > last) out.push({ kind: "text", text: text.slice(last, at) });
    const info = m[1].trim();
    const body = m[2].replace(/\s+$/, "");
    if (info.startsWith("tool:")) out.push({ kind: "tool", info, body });
    else out.push({ kind: "code", language: info === "" ? null : info, body });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ kind: "text", text: text.slice(last) });
  return out;
}

// blank lines at the end of a text, and at its start
const TRAILING_BREAKS = /(?:\n[ \t]*)+$/;
const LEADING_BREAKS = /^(?:[ \t]*\n)+/;

/**
 * The segments as drawn: a code box or tool card stands on lines of its own, so the line breaks
 * that part it from the text around it (an attached file's block comes with a blank line on each
 * side) are not drawn again, and a text of nothing but such breaks between two blocks goes.
 */
export function shownSegments(segments: readonly Segment[]): Segment[] {
  const out: Segment[] = [];
  segments.forEach((s, i) => {
    if (s.kind !== "text") return out.push(s);
    let text = s.text;
    if (i > 0) text = text.replace(LEADING_BREAKS, "");
    if (i < segments.length - 1) text = text.replace(TRAILING_BREAKS, "");
    if (text !== "" && (i === segments.length - 1 || i === 0 || text.trim() !== "")) out.push({ kind: "text", text });
  });
  return out;
}

export type TextRun = { bold: boolean; text: string };

const BOLD = /\*\*([^*]+)\*\*/g;

/** A text segment's runs: "**…**" around characters other than "*" is bold, without its stars. */
export function boldRuns(text: string): TextRun[] {
  const out: TextRun[] = [];
  let last = 0;
  for (const m of text.matchAll(BOLD)) {
    if (m.index > last) out.push({ bold: false, text: text.slice(last, m.index) });
    out.push({ bold: true, text: m[1] });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push({ bold: false, text: text.slice(last) });
  return out;
}

export interface ToolCall {
  failed: boolean;
  name: string;
  /** the body read as JSON; undefined when it is not JSON */
  parsed: unknown;
  isJson: boolean;
  /** the compact JSON of `args`, cut to 77 characters and "…" beyond 80; null without `args` */
  preview: string | null;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function readToolCall(info: string, body: string): ToolCall {
  const failed = info.endsWith(":error");
  let name = info.startsWith("tool:") ? info.slice("tool:".length) : info;
  if (name.endsWith(":error")) name = name.slice(0, -":error".length);
  let parsed: unknown;
  let isJson = false;
  try {
    parsed = JSON.parse(body);
    isJson = true;
  } catch {
    parsed = undefined;
  }
  let preview: string | null = null;
  if (isJson && isRecord(parsed) && "args" in parsed) {
    const compact = JSON.stringify(parsed.args) ?? "";
    preview = compact.length > 80 ? compact.slice(0, 77) + "…" : compact;
  }
  return { failed, name, parsed, isJson, preview };
}

/** The open card's two blocks: the arguments and the output, each as the card shows it. */
export function toolBlocks(parsed: unknown): { args: string; output: string } {
  const rec = isRecord(parsed) ? parsed : {};
  const args = JSON.stringify(rec.args ?? {}, null, 2);
  const out = rec.output;
  const output = typeof out === "string" ? out : JSON.stringify(out ?? {}, null, 2);
  return { args, output };
}
