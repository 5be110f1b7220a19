// The file commands as a page script meets them: the chat reader's size limit, the readers'
// answers, and a typed byte array that reaches the binary writer as an object.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync, readFileSync, existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/harness.mjs";

test("read_text_file_for_chat reads a text file and refuses one of 6,000,000 bytes", async () => {
  const app = await launch();
  try {
    const small = join(app.home.dir, "Notes.MD");
    const big = join(app.home.dir, "big.log");
    writeFileSync(small, "# Notes\r\nlinje to: blåbær\n");
    writeFileSync(big, Buffer.alloc(6000000, "x"));

    const answers = await app.run(
      async (done, small, big) => {
        const call = (cmd, args) =>
          window.__VHX__.invoke(cmd, args).then(
            (ok) => ({ ok }),
            (err) => ({ err }),
          );
        const chatSmall = await call("read_text_file_for_chat", { path: small });
        const chatBig = await call("read_text_file_for_chat", { path: big });
        const content = await call("read_file_content", { path: big });
        const bytes = await call("read_file_bytes", { path: small });
        done({ chatSmall, chatBig, contentLength: content.ok?.length ?? content.err, bytes });
      },
      small,
      big,
    );

    assert.deepEqual(answers.chatSmall, { ok: "# Notes\r\nlinje to: blåbær\n" });
    assert.deepEqual(answers.chatBig, { err: "File too large (6000000 bytes, limit 5242880)" });
    assert.equal(answers.contentLength, 6000000);
    assert.deepEqual(answers.bytes, { ok: [...readFileSync(small)] });
  } finally {
    await app.quit();
    app.home.remove();
  }
});

test("the writers take a plain array of numbers, and refuse a typed array sent as an object", async () => {
  const app = await launch();
  try {
    const good = join(app.home.dir, "report.pdf");
    const typed = join(app.home.dir, "typed.pdf");
    const answers = await app.run(
      async (done, good, typed) => {
        const call = (cmd, args) =>
          window.__VHX__.invoke(cmd, args).then(
            (ok) => ({ ok }),
            (err) => ({ err }),
          );
        const bytes = new Uint8Array([37, 80, 68, 70, 0, 255]);
        done({
          plain: await call("write_binary_file", { path: good, contents: Array.from(bytes) }),
          object: await call("write_binary_file", { path: typed, contents: bytes }),
          refused: await call("write_text_file_with_dirs", { path: "/tmp/../etc/vhx-e2e-probe", contents: "x" }),
        });
      },
      good,
      typed,
    );

    assert.deepEqual(answers.plain, { ok: null });
    assert.deepEqual([...readFileSync(good)], [37, 80, 68, 70, 0, 255]);
    assert.deepEqual(answers.object, {
      err: "invalid args `contents` for command `write_binary_file`: invalid type: map, expected a sequence",
    });
    assert.equal(existsSync(typed), false);
    assert.deepEqual(answers.refused, { err: "Refusing to write into system path: /tmp/../etc/vhx-e2e-probe" });
  } finally {
    rmSync("/etc/vhx-e2e-probe", { force: true }); // only there if the refusal broke
    await app.quit();
    app.home.remove();
  }
});
