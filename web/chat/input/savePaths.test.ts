// Which paths a prompt or a paste names, and the names an answer is saved under.
import { describe, expect, it } from "vitest";
import { cleanTitle } from "./answerHooks";
import { detectSaveToFileRequest, findPastedPaths, saveStamp, saveTarget, siblingNames } from "./savePaths";

describe("detectSaveToFileRequest", () => {
  const cases: [string, string, { path: string; verb: string } | null][] = [
    // drive-letter paths
    [
      "folder ending in a backslash",
      "lagre svaret i C:\\Users\\ola\\Notes\\",
      { path: "C:\\Users\\ola\\Notes", verb: "lagre" },
    ],
    ["path cut at its first blank", "save it to C:\\My Docs\\a.md please", { path: "C:\\My", verb: "save" }],
    ["verb inside a word", "I saved it to C:\\x\\y.md", null],
    ["verb alone with a capital letter", "Save to C:\\x\\y.md", { path: "C:\\x\\y.md", verb: "Save" }],
    ["drive root keeps its backslash", "save it to C:\\", { path: "C:\\", verb: "save" }],
    ["quotes and trailing punctuation", 'write to "D:/out/a.md".', { path: "D:/out/a.md", verb: "write" }],
    ["no verb", "what is in C:\\x\\y.md", null],
    ["shorter than six characters", "save", null],
    ["verb but no path", "lagre dette", null],
    ["the first verb of the list wins, as written", "Skriv og lagre til E:\\a", { path: "E:\\a", verb: "lagre" }],
    // POSIX paths
    ["a home folder", "lagre svaret i ~/ut/", { path: "~/ut", verb: "lagre" }],
    ["a POSIX path cut at a blank", "save to /home/ola/My notes.md", { path: "/home/ola/My", verb: "save" }],
    ["trailing punctuation", "write it to /tmp/out.md!?", { path: "/tmp/out.md", verb: "write" }],
    ["after a quote", 'export to "/srv/share/r.md"', { path: "/srv/share/r.md", verb: "export" }],
    ["after a bracket", "create a file (/opt/x/y.txt", { path: "/opt/x/y.txt", verb: "create" }],
    ["two-part roots", "save to /run/media/ola/usb/a.md", { path: "/run/media/ola/usb/a.md", verb: "save" }],
    ["var/tmp but not var/log", "save to /var/tmp/a.md or /var/log/b.md", { path: "/var/tmp/a.md", verb: "save" }],
    ["an API route is no target", "save the answer of /v1/chat", null],
    ["a link's path is no target", "save what https://x/y says", null],
    ["a root must be a whole folder name", "save to /homeward/a.md", null],
    ["a path before the verb does not count", "In /tmp/in.md, save this", null],
    ["a POSIX path wins over a drive letter", "save C:\\a\\b.md and /tmp/c.md", { path: "/tmp/c.md", verb: "save" }],
    ["the POSIX root alone", "lagre i /tmp.", { path: "/tmp", verb: "lagre" }],
  ];
  it.each(cases)("%s", (_name, prompt, expected) => {
    expect(detectSaveToFileRequest(prompt)).toEqual(expected);
  });
});

describe("pasted paths", () => {
  it.each([
    [
      "bare and quoted, distinct, in order",
      'see /tmp/a.md and "/home/o/b c.txt" and /tmp/a.md',
      ["/tmp/a.md", "/home/o/b"],
    ],
    ["a home path", "~/notes/x.md", ["~/notes/x.md"]],
    ["drive letters and routes are not read", "C:\\x\\a.md GET /v1/chat https://h/p", []],
    ["code with slashes", "const x = a / b; // comment", []],
  ])("%s", (_name, text, expected) => {
    expect(findPastedPaths(text)).toEqual(expected);
  });
});

describe("save names", () => {
  const now = new Date(2026, 0, 5, 7, 8, 9);
  it("stamps the local date and time with two digits each", () => {
    expect(saveStamp(now)).toBe("20260105-070809");
    expect(saveStamp(new Date(2026, 11, 31, 23, 59, 58))).toBe("20261231-235958");
  });

  it.each([
    ["a folder without a dot", "/home/ola/ut", "/home/ola/ut/varn-svar-20260105-070809.md"],
    ["a folder with a trailing slash", "/tmp/x/", "/tmp/x/varn-svar-20260105-070809.md"],
    ["a Windows folder", "C:\\Users\\ola\\Notes", "C:\\Users\\ola\\Notes\\varn-svar-20260105-070809.md"],
    ["a drive root", "C:\\", "C:\\varn-svar-20260105-070809.md"],
    ["a folder name with a dot counts as a file", "/tmp/v1.2", "/tmp/v1.2"],
    ["a file", "/tmp/a.md", "/tmp/a.md"],
  ])("%s", (_name, path, target) => {
    expect(saveTarget(path, now)).toBe(target);
  });

  it("names siblings beside a taken file, then counts", () => {
    const first = (target: string, n: number) => {
      const out: string[] = [];
      for (const name of siblingNames(target, now)) if (out.push(name) >= n) break;
      return out;
    };
    expect(first("/tmp/notes.md", 3)).toEqual([
      "/tmp/notes-varn-svar-20260105-070809.md",
      "/tmp/notes-varn-svar-20260105-070809-2.md",
      "/tmp/notes-varn-svar-20260105-070809-3.md",
    ]);
    expect(first("/tmp/ut/varn-svar-20260105-070809.md", 2)).toEqual([
      "/tmp/ut/varn-svar-20260105-070809-2.md",
      "/tmp/ut/varn-svar-20260105-070809-3.md",
    ]);
    expect(first("/tmp/a.dir/README", 1)).toEqual(["/tmp/a.dir/README-varn-svar-20260105-070809"]);
    expect(first("/tmp/.bashrc", 1)).toEqual(["/tmp/.bashrc-varn-svar-20260105-070809"]);
  });
});

describe("cleanTitle", () => {
  it.each([
    ["quoted, with Title: and an exclamation mark", '"Title: Budsjett for hytta!"', "Budsjett for hytta"],
    ["backticks and single quotes at both ends", "`'Rust lifetimes'`", "Rust lifetimes"],
    ["lower-case title prefix and trailing dots", "title:   Plan for Q3...", "Plan for Q3"],
    [
      "nine words keep eight",
      "one two three four five six seven eight nine",
      "one two three four five six seven eight",
    ],
    ["over sixty characters", "x".repeat(70), "x".repeat(60)],
    ["quotes inside stay", 'The "best" plan', 'The "best" plan'],
    ["one character", "A", "A"],
    ["white space between words becomes single blanks only past eight words", "a  b", "a  b"],
  ])("%s", (_name, reply, title) => {
    expect(cleanTitle(reply)).toBe(title);
  });
});
