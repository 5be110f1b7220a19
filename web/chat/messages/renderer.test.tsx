// The message renderer: how a text is cut into text, code and tool segments, bold runs, the tool
// card, answers holding markup (always shown as characters), and the generating indicator.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GeneratingIndicator, waitedText } from "./GeneratingIndicator";
import { MessageContent } from "./MessageContent";
import { boldRuns, readToolCall, segmentText } from "./segments";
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
