// The CSV field writer: quotes doubled, formulas kept as text, lines joined by a line feed.
import { describe, expect, it } from "vitest";
import { csvFileName, csvText, quotedField } from "./csv";

describe("quotedField", () => {
  const table: [string, string][] = [
    ["gpt-4o", '"gpt-4o"'],
    ['say "hi"', '"say ""hi"""'],
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ["+1", '"\'+1"'],
    ["-2", '"\'-2"'],
    ["@SUM(A1)", '"\'@SUM(A1)"'],
    ["\t=1+1", '"\'\t=1+1"'],
    ["\r=1+1", '"\'\r=1+1"'],
    ["\tplain", '"\'\tplain"'],
    ["a\t=b", '"a\t=b"'],
    ["\n=1+1", '"\n=1+1"'],
    ["—", '"—"'],
    ["a=b", '"a=b"'],
    ["", '""'],
  ];
  it.each(table)("%j → %s", (text, want) => expect(quotedField(text)).toBe(want));
});

describe("csvText and file names", () => {
  it("joins by LF with none after the last line", () => {
    expect(
      csvText(
        ["a", "b"],
        [
          ["1", "2"],
          ["3", "4"],
        ],
      ),
    ).toBe("a,b\n1,2\n3,4");
    expect(csvText(["a"], [])).toBe("a");
  });
  it("names the file by the UTC date, whatever the local one", () => {
    expect(csvFileName("forespørsels-logg", new Date("2026-03-31T23:30:00-02:00"))).toBe(
      "forespørsels-logg-2026-04-01.csv",
    );
  });
});
