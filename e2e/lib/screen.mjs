// The whole desktop as the user sees it, read from the screen file of the desktop session
// (scripts/with-desktop keeps Xvfb's screen as an XWD file, VHX_SCREEN_FILE), for the moments
// when no web view can be asked for a picture, such as while a window's page is being replaced.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { SCREENS } from "./harness.mjs";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const x of bytes) c = CRC_TABLE[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, sum]);
};

/**
 * The screen's pixels (24-bit colour, 32 bits a pixel, as the session's Xvfb keeps it): its width
 * and height, and rgb(x, y) as [r, g, b].
 */
export function screenPixels(file = process.env.VHX_SCREEN_FILE) {
  if (!file) throw new Error("no screen file: run inside scripts/with-desktop");
  const xwd = readFileSync(file);
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, lsbFirst, bitsPerPixel, bytesPerLine, colours] = [
    field(0),
    field(4),
    field(5),
    field(7) === 0,
    field(11),
    field(12),
    field(19),
  ];
  if (field(2) !== 2 || bitsPerPixel !== 32) throw new Error("the screen file is not a 32-bit ZPixmap");
  const pixels = headerSize + colours * 12;
  const rgb = (x, y) => {
    const at = pixels + y * bytesPerLine + x * 4;
    const v = lsbFirst ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
    return [(v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
  };
  return { width, height, rgb };
}

/** The screen as PNG bytes. */
export function screenPng(file = process.env.VHX_SCREEN_FILE) {
  const { width, height, rgb } = screenPixels(file);
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const out = y * (1 + width * 3);
    for (let x = 0; x < width; x++) rows.set(rgb(x, y), out + 1 + x * 3);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Saves the screen as build/screens/<name>.png; answers the path. */
export function saveDesktopScreen(name) {
  mkdirSync(SCREENS, { recursive: true });
  const file = join(SCREENS, `${name}.png`);
  writeFileSync(file, screenPng());
  return file;
}
