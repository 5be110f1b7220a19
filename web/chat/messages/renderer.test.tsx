// The message renderer: how a text is cut into text, code and tool segments, bold runs, the tool
// card, answers holding markup (always shown as characters), and the generating indicator.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GeneratingIndicator, waitedText } from "./GeneratingIndicator";
import { MessageContent } from "./MessageContent";
import { grownBlocks, textBlocks } from "./blocks";
import { boldRuns, readToolCall, segmentText, shownSegments } from "./segments";
import { ToolCard } from "./ToolCard";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("segments", () => {
  const F = "```";
  const cases: { name: string; text: string; want: unknown[] }[] = [
    { name: "plain text keeps its white space", text: "a  b\n\n  c ", want: [{ kind: "text", text: "a  b\n\n  c " }] },
    {
      name: "a fence with an info string",
      text: `before\n${F}ts\nconst a = 1;\n\n${F}after`,
      want: [
        { kind: "text", text: "before\n" },
        { kind: "code", language: "ts", body: "const a = 1;" },
        { kind: "text", text: "after" },
      ],
    },
    {
      name: "a fence without an info string, body with inner blank lines",
      text: `${F}\nx\n\n  y\n${F}`,
      want: [{ kind: "code", language: null, body: "x\n\n  y" }],
    },
    {
      name: "the info string is trimmed; the closing fence may stand mid-line",
      text: `${F}  py  \nprint(1)${F} tail`,
      want: [
        { kind: "code", language: "py", body: "print(1)" },
        { kind: "text", text: " tail" },
      ],
    },
    {
      name: "an unclosed fence stays text",
      text: `see ${F}js\nlet x`,
      want: [{ kind: "text", text: `see ${F}js\nlet x` }],
    },
    {
      name: "tool blocks with and without :error",
      text: `${F}tool:read_file\n{"args":{}}\n${F}${F}tool:write:error\noops\n${F}`,
      want: [
        { kind: "tool", info: "tool:read_file", body: '{"args":{}}' },
        { kind: "tool", info: "tool:write:error", body: "oops" },
      ],
    },
    {
      name: "an attached file is a code box headed by its info string",
      text: `${F}file:notes.md\n# hi\n${F}`,
      want: [{ kind: "code", language: "file:notes.md", body: "# hi" }],
    },
  ];
  for (const k of cases) it(k.name, () => expect(segmentText(k.text)).toEqual(k.want));

  // a sent message with files: the text, then each file's block with a blank line on either side
  const attached = `Look at these\n\n${F}file:a.txt\nalpha\n${F}\n\n\n\n${F}file:b.txt\nbeta\n${F}\n\n`;
  const shown: { name: string; text: string; want: unknown[] }[] = [
    {
      name: "attached files: no blank lines drawn around their blocks",
      text: attached,
      want: [
        { kind: "text", text: "Look at these" },
        { kind: "code", language: "file:a.txt", body: "alpha" },
        { kind: "code", language: "file:b.txt", body: "beta" },
      ],
    },
    {
      name: "text between blocks keeps its inner lines and its indentation",
      text: `${F}\nx\n${F}\n\n  first\n\nsecond  \n\n${F}\ny\n${F}`,
      want: [
        { kind: "code", language: null, body: "x" },
        { kind: "text", text: "  first\n\nsecond  " },
        { kind: "code", language: null, body: "y" },
      ],
    },
    {
      name: "a text without blocks is drawn as it is, blank lines and all",
      text: "\n\na\n\n",
      want: [{ kind: "text", text: "\n\na\n\n" }],
    },
    {
      name: "an answer still streaming its text after a block",
      text: `${F}\nx\n${F}\n\nHel`,
      want: [
        { kind: "code", language: null, body: "x" },
        { kind: "text", text: "Hel" },
      ],
    },
  ];
  for (const k of shown) it(k.name, () => expect(shownSegments(segmentText(k.text))).toEqual(k.want));

  it("a message with files renders no empty lines", () => {
    const { container } = render(<MessageContent text={attached} />);
    const drawnText = [...container.querySelectorAll("[data-testid=message-content] > .whitespace-pre-wrap")].map(
      (d) => d.textContent,
    );
    expect(drawnText).toEqual(["Look at these"]);
    expect([...container.querySelectorAll("pre")].map((p) => p.textContent)).toEqual(["alpha", "beta"]);
  });

  const bold: { text: string; want: unknown[] }[] = [
    {
      text: "a **b** c",
      want: [
        { bold: false, text: "a " },
        { bold: true, text: "b" },
        { bold: false, text: " c" },
      ],
    },
    { text: "**a*b**", want: [{ bold: false, text: "**a*b**" }] },
    { text: "****", want: [{ bold: false, text: "****" }] },
    {
      text: "**x** and **y z**",
      want: [
        { bold: true, text: "x" },
        { bold: false, text: " and " },
        { bold: true, text: "y z" },
      ],
    },
  ];
  for (const k of bold) it(`bold runs of ${JSON.stringify(k.text)}`, () => expect(boldRuns(k.text)).toEqual(k.want));

  it("the renderer shows a bold run bold and nothing else of Markdown", () => {
    const { container } = render(<MessageContent text={"# Head\n- item\n*it* `code` [l](http://x) a **b** c"} />);
    expect(container.querySelectorAll("strong")).toHaveLength(1);
    expect(container.querySelector("strong")?.textContent).toBe("b");
    for (const tag of ["h1", "ul", "li", "em", "a", "code"]) expect(container.querySelector(tag)).toBeNull();
    expect(container.textContent).toBe("# Head\n- item\n*it* `code` [l](http://x) a b c");
  });
});

// compare texts with their line breaks and blanks as they are
const exact = { normalizer: (s: string) => s };

describe("tool card", () => {
  const args80 = { k: "x".repeat(80 - '{"k":""}'.length) };
  const args81 = { k: "x".repeat(81 - '{"k":""}'.length) };
  const cases: { info: string; body: string; failed: boolean; name: string; preview: string | null }[] = [
    {
      info: "tool:read_file",
      body: JSON.stringify({ args: { path: "/a" } }),
      failed: false,
      name: "read_file",
      preview: '{"path":"/a"}',
    },
    { info: "tool:read_file:error", body: "not json {", failed: true, name: "read_file", preview: null },
    {
      info: "tool:x",
      body: JSON.stringify({ args: args80 }),
      failed: false,
      name: "x",
      preview: JSON.stringify(args80),
    },
    {
      info: "tool:x",
      body: JSON.stringify({ args: args81 }),
      failed: false,
      name: "x",
      preview: JSON.stringify(args81).slice(0, 77) + "…",
    },
    { info: "tool:x", body: JSON.stringify({ output: "no args" }), failed: false, name: "x", preview: null },
    { info: "tool:x", body: "42", failed: false, name: "x", preview: null },
  ];
  for (const k of cases)
    it(`${k.info} with ${k.body.slice(0, 20)}`, () => {
      expect(readToolCall(k.info, k.body)).toMatchObject({ failed: k.failed, name: k.name, preview: k.preview });
      if (k.preview !== null) expect(k.preview.length).toBeLessThanOrEqual(80);
    });

  it("a failed call that is not JSON: the badge, the name, and opened the raw body", () => {
    render(<ToolCard info="tool:read_file:error" body="permission denied <b>x</b>" />);
    const header = screen.getByRole("button");
    expect(header.textContent).toContain("feilet");
    expect(header.textContent).toContain("read_file");
    expect(header.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(header);
    expect(header.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("permission denied <b>x</b>")).toBeTruthy();
    expect(screen.queryByText("Args")).toBeNull();
  });

  it("opened with JSON: the arguments indented, a text output as it is, the preview hidden", () => {
    render(<ToolCard info="tool:grep" body={JSON.stringify({ args: { q: "a" }, output: "line 1\nline 2" })} />);
    const header = screen.getByRole("button");
    expect(header.textContent).toContain("verktøy");
    expect(header.textContent).toContain('{"q":"a"}');
    fireEvent.click(header);
    expect(header.textContent).not.toContain('{"q":"a"}');
    expect(screen.getByText('{\n  "q": "a"\n}', exact)).toBeTruthy();
    expect(screen.getByText("line 1\nline 2", exact)).toBeTruthy();
  });

  it("opened with JSON without args or output: empty objects", () => {
    render(<ToolCard info="tool:noop" body={JSON.stringify({ other: 1 })} />);
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getAllByText("{}")).toHaveLength(2);
  });
});

describe("answers holding markup show as text", () => {
  const F = "```";
  const attacks = [
    "<img src=x onerror=alert(1)>",
    "<script>window.__pwned = 1</script>",
    '<a href="javascript:alert(1)" onclick="alert(2)">x</a>',
    "&lt;b&gt;not bold&lt;/b&gt; &amp; &#60;i&#62;",
    '<svg onload="alert(1)"></svg><iframe src="data:text/html,x"></iframe>',
  ];
  const places: { name: string; wrap(a: string): string }[] = [
    { name: "answer text", wrap: (a) => `before ${a} after` },
    { name: "bold run", wrap: (a) => `**${a.replaceAll("*", "")}**` },
    { name: "code body", wrap: (a) => `${F}html\n${a}\n${F}` },
    { name: "code info string", wrap: (a) => `${F}${a}\nbody\n${F}` },
    { name: "tool body", wrap: (a) => `${F}tool:x\n${a}\n${F}` },
    { name: "tool output", wrap: (a) => `${F}tool:x\n${JSON.stringify({ args: { a }, output: a })}\n${F}` },
  ];
  for (const p of places)
    it(`in ${p.name}`, () => {
      for (const a of attacks) {
        const { container, unmount } = render(<MessageContent text={p.wrap(a)} />);
        for (const b of container.querySelectorAll("button")) fireEvent.click(b);
        for (const tag of ["img", "script", "a", "svg", "iframe", "b", "i"])
          expect(container.querySelector(tag), tag).toBeNull();
        expect(container.querySelector("[onerror],[onclick],[onload]")).toBeNull();
        expect(container.textContent).toContain(a.replaceAll("*", ""));
        unmount();
      }
    });
});

describe("long texts in blocks", () => {
  const long = (n: number, word = "word ") => word.repeat(Math.ceil(n / word.length)).slice(0, n);
  const cases: { name: string; text: string; size: number; want(blocks: string[]): void }[] = [
    { name: "a short text is one block", text: "short **text**", size: 16, want: (b) => expect(b).toHaveLength(1) },
    {
      name: "cut after the last line break near the length",
      text: "aaaaaaaaaa\nbbbbb\ncccccccccccc",
      size: 20,
      want: (b) => expect(b).toEqual(["aaaaaaaaaa\nbbbbb\n", "cccccccccccc"]),
    },
    {
      name: "after a space when no line break is near",
      text: "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbb",
      size: 20,
      want: (b) => expect(b[0]).toBe("aaaaaaaaaaaaaaa "),
    },
    {
      name: "at the length when there is neither",
      text: "x".repeat(50),
      size: 20,
      want: (b) => expect(b.map((x) => x.length)).toEqual([20, 20, 10]),
    },
    {
      name: "never inside a bold run: before it",
      text: "x".repeat(15) + "**bold run**" + "y".repeat(20),
      size: 20,
      want: (b) => expect(b[0]).toBe("x".repeat(15)),
    },
    {
      name: "a bold run longer than a block stays whole",
      text: "**" + "b".repeat(40) + "**tail",
      size: 20,
      want: (b) => expect(b[0]).toBe("**" + "b".repeat(40) + "**"),
    },
    {
      name: "never between the halves of a surrogate pair",
      text: "x".repeat(19) + "😀" + "y".repeat(30),
      size: 20,
      want: (b) => expect(b[0]).toBe("x".repeat(19) + "😀"),
    },
  ];
  for (const k of cases)
    it(k.name, () => {
      const blocks = textBlocks(k.text, k.size);
      expect(blocks.join("")).toBe(k.text);
      expect(blocks.every((b) => b.length > 0)).toBe(true);
      // each block read alone gives the same bold runs as the whole text
      expect(blocks.flatMap((b) => boldRuns(b)).filter((r) => r.bold)).toEqual(boldRuns(k.text).filter((r) => r.bold));
      k.want(blocks);
    });

  it("a growing text keeps its earlier blocks", () => {
    const full = long(30_000) + "\n**end** " + long(5000, "line\n");
    let before = textBlocks(full.slice(0, 1));
    for (let n = 997; n <= full.length; n += 997) {
      const now = textBlocks(full.slice(0, n));
      // every block but the last one stays as it was
      expect(now.slice(0, before.length - 1)).toEqual(before.slice(0, -1));
      before = now;
    }
    expect(before.length).toBeGreaterThan(8);
    expect(Math.max(...before.map((b) => b.length))).toBeLessThanOrEqual(4096);
  });

  it("a text grown piece by piece is cut as the whole text would be", () => {
    const texts = [
      "some words\nand lines\n".repeat(12),
      // bold runs that open in one block and close only in a later piece
      "lead in **a long bold run across the cut** and words\n".repeat(6),
      "x".repeat(30) + "**" + "y".repeat(40) + "** tail **more** end",
      "no breaks and no spaces".repeat(8),
    ];
    for (const text of texts)
      for (const keepBold of [true, false]) {
        let before = "";
        let blocks: string[] = [""];
        for (let n = 1; n <= text.length; n += 3) {
          const now = text.slice(0, n);
          blocks = grownBlocks(before, blocks, now, 16, keepBold);
          expect(blocks, `${JSON.stringify(now)} ${keepBold}`).toEqual(textBlocks(now, 16, keepBold));
          before = now;
        }
      }
  });

  it("each block is a box of its own, none longer than a block, and the shown text is the answer's", () => {
    const lines = Array.from({ length: 400 }, (_, i) => `Line ${i} with **bold** words.\n`).join("");
    const cases = [
      { name: "lines", text: lines + "last line without a break" },
      { name: "one long line", text: "word ".repeat(3000) },
      { name: "blank lines kept", text: "a\n\n\n".repeat(2000) + "end\n" },
    ];
    for (const k of cases) {
      const { container, unmount } = render(<MessageContent text={k.text} />);
      const boxes = [...container.querySelectorAll("[data-testid=message-content] > div > div")];
      expect(boxes.length, k.name).toBeGreaterThan(1);
      for (const b of boxes) expect(b.textContent!.length, k.name).toBeLessThanOrEqual(4096);
      expect(boxes.map((p) => p.textContent).join(""), k.name).toBe(
        boldRuns(k.text)
          .map((r) => r.text)
          .join(""),
      );
      unmount();
    }
  });

  it("a streaming answer redraws only its last block, in text and in a code body", () => {
    const F = "```";
    for (const [name, head, tail] of [
      ["text", long(20_000), ""],
      ["code", `${F}txt\n${long(20_000, "code line\n")}`, `\n${F}`],
    ]) {
      const { container, rerender, unmount } = render(<MessageContent text={head + tail} />);
      const nodes = () => {
        const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
        const out: Node[] = [];
        while (walker.nextNode()) out.push(walker.currentNode);
        return out;
      };
      const first = nodes();
      expect(first.length, name).toBeGreaterThan(4);
      const changed: Node[] = [];
      const observer = new MutationObserver((records) => changed.push(...records.map((r) => r.target)));
      observer.observe(container, { subtree: true, childList: true, characterData: true });
      rerender(<MessageContent text={head + " more words" + tail} />);
      observer.takeRecords().forEach((r) => changed.push(r.target));
      observer.disconnect();
      const after = nodes();
      expect(container.textContent, name).toContain(
        long(20_000, name === "text" ? "word " : "code line\n").slice(-50) + " more words",
      );
      // every text node before the last block is the same node, untouched
      const settled = first.slice(0, -2);
      expect(after.slice(0, settled.length), name).toEqual(settled);
      for (const n of settled) expect(changed.includes(n), name).toBe(false);
      expect(changed.length, name).toBeGreaterThan(0);
      unmount();
    }
  });
});

describe("generating indicator", () => {
  const cases: [number, string | null][] = [
    [0, null],
    [4, null],
    [5, "5s"],
    [59, "59s"],
    [60, "1:00"],
    [65, "1:05"],
    [3600, "60:00"],
  ];
  for (const [s, want] of cases) it(`${s} s shows ${want}`, () => expect(waitedText(s)).toBe(want));

  it("counts whole seconds from its appearance, shown from 5 s on", () => {
    vi.useFakeTimers();
    render(<GeneratingIndicator />);
    const status = screen.getByRole("status");
    expect(status.getAttribute("aria-label")).toBe("Generating response");
    act(() => vi.advanceTimersByTime(4000));
    expect(status.textContent).toBe("");
    act(() => vi.advanceTimersByTime(1000));
    expect(status.textContent).toBe("5s");
    act(() => vi.advanceTimersByTime(55_000));
    expect(status.textContent).toBe("1:00");
  });
});
