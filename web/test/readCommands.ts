// The file readers of the test bridge on real files, with the native commands' checks and texts:
// the path resolved (links followed), its extension on the text allowlist, the text well-formed
// UTF-8, the bytes at most 20 MiB.
import { readFileSync, realpathSync, statSync } from "node:fs";

const TEXT_EXTENSIONS = new Set(
  "md rs ts js py sh txt csv log pdf tsx jsx yml css sql bat ps1 cfg ini xml json toml yaml html".split(" "),
);
const BYTES_LIMIT = 20_971_520;

// the C library's texts of the errors a test meets
const OS_TEXTS: Record<string, string> = {
  ENOENT: "No such file or directory",
  EACCES: "Permission denied",
  EISDIR: "Is a directory",
  ENOTDIR: "Not a directory",
  ELOOP: "Too many levels of symbolic links",
};
export const osText = (e: unknown) => {
  const code = (e as NodeJS.ErrnoException).code ?? "";
  return OS_TEXTS[code] ?? code;
};

export function resolveTextPath(path: string): string {
  let resolved: string;
  try {
    resolved = realpathSync(path);
  } catch (e) {
    throw `Cannot resolve path ${path}: ${osText(e)}`;
  }
  const name = resolved.slice(resolved.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (!TEXT_EXTENSIONS.has(ext)) throw `File extension '${ext}' is not in the allowlist`;
  return resolved;
}

export function readAll(path: string, resolved: string): Buffer {
  try {
    return readFileSync(resolved);
  } catch (e) {
    throw `Failed to read file ${path}: ${osText(e)}`;
  }
}

/** The bytes as text, or the readers' failure for bytes that are not well-formed UTF-8. */
export function utf8Text(path: string, bytes: Buffer): string {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw `Failed to read file ${path}: stream did not contain valid UTF-8`;
  }
}

export function readFileContent(path: string): string {
  return utf8Text(path, readAll(path, resolveTextPath(path)));
}

export function readFileBytes(path: string): number[] {
  const resolved = resolveTextPath(path);
  let size: number;
  try {
    size = statSync(resolved).size;
  } catch (e) {
    throw `Cannot stat ${path}: ${osText(e)}`;
  }
  if (size > BYTES_LIMIT) throw `File too large (${size} bytes, limit ${BYTES_LIMIT})`;
  return Array.from(readAll(path, resolved));
}
