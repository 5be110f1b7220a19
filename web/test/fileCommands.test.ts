// The test bridge's file commands answer as the native ones do: the same checks, the same texts.
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createTestBridge, type TestBridge } from "./bridge";
import { tempDataDir } from "./helpers";

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;
beforeEach(() => {
  data = tempDataDir();
  bridge = createTestBridge({ dataDir: data.dir });
});
afterEach(async () => {
  await bridge.close();
  data.remove();
});

const failure = (cmd: string, args: Record<string, unknown>) =>
  bridge.invoke(cmd, args).then(
    () => "no failure",
    (e: unknown) => e,
  );

describe("the chat's file commands on the test bridge", () => {
  it("reads text files of the allowlist and refuses the rest with the native texts", async () => {
    const f = (name: string, content: string | Buffer) => {
      const path = join(data.dir, name);
      writeFileSync(path, content);
      return path;
    };
    expect(await bridge.invoke("read_text_file_for_chat", { path: f("a.MD", "# æøå") })).toBe("# æøå");
    const big = f("big.txt", Buffer.alloc(5_242_881, 0x61));
    const cases: [string, string][] = [
      [f("b.png", "x"), "File extension 'png' is not in the allowlist"],
      [f("noext", "x"), "File extension '' is not in the allowlist"],
      [big, "File too large (5242881 bytes, limit 5242880)"],
      [
        f("c.txt", Buffer.from([0xff, 0xfe, 0x41])),
        `Failed to read file ${join(data.dir, "c.txt")}: stream did not contain valid UTF-8`,
      ],
      [join(data.dir, "gone.md"), `Cannot resolve path ${join(data.dir, "gone.md")}: No such file or directory`],
    ];
    for (const [path, text] of cases) expect(await failure("read_text_file_for_chat", { path })).toBe(text);
  });

  it("writes with missing folders made, refuses system folders, and tells files from folders", async () => {
    const target = join(data.dir, "x", "y", "z.md");
    await bridge.invoke("write_text_file_with_dirs", { path: target, contents: "svar" });
    expect(readFileSync(target, "utf8")).toBe("svar");
    expect(await bridge.invoke("fs_get_info", { path: target })).toMatchObject({
      exists: true,
      is_file: true,
      size: 4,
    });
    expect(await bridge.invoke("fs_get_info", { path: join(data.dir, "x") })).toMatchObject({ is_dir: true });
    expect(await bridge.invoke("fs_get_info", { path: join(data.dir, "none") })).toEqual({
      path: join(data.dir, "none"),
      exists: false,
      is_dir: false,
      is_file: false,
      size: 0,
      modified: null,
      readonly: false,
    });

    // a link into a system folder counts as that folder
    mkdirSync(join(data.dir, "l"));
    symlinkSync("/etc", join(data.dir, "l", "etc"));
    const viaLink = join(data.dir, "l", "etc", "vhx.md");
    expect(await failure("write_text_file_with_dirs", { path: "/etc/vhx.md", contents: "x" })).toBe(
      "Refusing to write into system path: /etc/vhx.md",
    );
    expect(await failure("write_text_file_with_dirs", { path: viaLink, contents: "x" })).toBe(
      `Refusing to write into system path: ${viaLink}`,
    );
    expect(await failure("fs_get_info", { path: "/usr/bin/env" })).toBe(
      "Path is in the system-protected list: /usr/bin/env",
    );
    expect(await failure("write_text_file_with_dirs", { path: target })).toBe(
      "invalid args `contents` for command `write_text_file_with_dirs`: command write_text_file_with_dirs missing required key contents",
    );
  });

  it("answers the home folder through the path facility", async () => {
    expect(await bridge.invoke("plugin:path|resolve_directory", { directory: 21 })).toBe(join(data.dir, "home"));
    expect(await bridge.invoke("plugin:path|resolve_directory", { directory: 21, path: "ut/a.md" })).toBe(
      join(data.dir, "home", "ut", "a.md"),
    );
    expect(await failure("plugin:path|resolve_directory", { directory: 99 })).toBe("unknown path");
  });
});
