// Figures of the input bar's path scans, which run on the page's thread: the save request looked
// for in every prompt at send, and the paths looked for in every paste (a large log, a code file).
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { describe, it } from "vitest";
import { detectSaveToFileRequest, findPastedPaths } from "@/chat/input/savePaths";

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function time(run: () => unknown, rounds = 7): number {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

// a log line with a path, a URL, an API route and a drive-letter path in it
const LOG_LINE =
  "2026-01-05T07:08:09Z GET /v1/chat 200 https://api.example/v1/x wrote /tmp/out/run-17.log from C:\\build\\a.txt\n";
const CODE_LINE = "  const ratio = total / count; // see docs/guide.md and src/lib/fs.cpp\n";

describe("input bar path scans", () => {
  it("prints the figures", () => {
    const rows: string[] = [];
    for (const [name, line, bytes] of [
      ["log", LOG_LINE, 1_000_000],
      ["log", LOG_LINE, 5_000_000],
      ["code", CODE_LINE, 5_000_000],
    ] as const) {
      const text = line.repeat(Math.ceil(bytes / line.length));
      const named = time(() => detectSaveToFileRequest("Oppsummer og lagre svaret i ~/ut/\n" + text));
      const unnamed = time(() => detectSaveToFileRequest("Oppsummer og lagre dette\n" + text));
      let found = 0;
      const paste = time(() => (found = findPastedPaths(text).length));
      rows.push(
        `${name} ${(text.length / 1e6).toFixed(1)} M chars: save request ${named.toFixed(1)} ms ` +
          `(path first) / ${unnamed.toFixed(1)} ms (path in the text or none), ` +
          `pasted paths ${paste.toFixed(1)} ms (${found} distinct)`,
      );
    }
    console.log("[bench] input bar path scans (median of 7)\n  " + rows.join("\n  "));
  });
});
