// The native file commands the chat uses, on real files, with the native side's checks and
// error texts: the system-folder test, the text-file allowlist, the read and write limits. Also
// the shell's path facility for the user's home folder.
import { existsSync, mkdirSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { osText, readAll, resolveTextPath, utf8Text } from "./readCommands";

const CHAT_READ_LIMIT = 5_242_880;
const WRITE_LIMIT = 52_428_800;

const PROTECTED = ["/etc/", "/usr/bin", "/bin/", "/sbin/", "/boot/", "/system/"];
const REFUSED_WRITES = PROTECTED.filter((p) => p !== "/boot/");

/** The forms the system-folder test looks at: as written, absolute, and with links resolved as far as they exist. */
function forms(path: string): string[] {
  const out = [path, resolve(path)];
  let existing = resolve(path);
  let rest = "";
  while (!existsSync(existing) && dirname(existing) !== existing) {
    rest = "/" + existing.slice(dirname(existing).length + 1) + rest;
    existing = dirname(existing);
  }
  try {
    out.push(realpathSync(existing) + rest);
  } catch {
    // an unreadable ancestor: the other forms stand
  }
  return out.map((f) => f.toLowerCase());
}

const startsWithAny = (path: string, prefixes: string[]) =>
  forms(path).some((f) => prefixes.some((p) => f.startsWith(p)));

/** A string argument as the native side reads it, with its error texts for a missing key or another type. */
export function textArg(cmd: string, args: Record<string, unknown>, key: string): string {
  if (!(key in args))
    throw `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;
  const v = args[key];
  if (typeof v !== "string")
    throw `invalid args \`${key}\` for command \`${cmd}\`: invalid type: ${v === null ? "null" : typeof v}, expected a string`;
  return v;
}

function fileInfo(path: string) {
  if (startsWithAny(path, PROTECTED)) throw `Path is in the system-protected list: ${path}`;
  try {
    const st = statSync(path);
    const seconds = Math.floor(st.mtimeMs / 1000);
    return {
      path,
      exists: true,
      is_dir: st.isDirectory(),
      is_file: st.isFile(),
      size: st.size,
      modified: seconds >= 0 ? "@" + seconds : null,
      readonly: (st.mode & 0o222) === 0,
    };
  } catch {
    return { path, exists: false, is_dir: false, is_file: false, size: 0, modified: null, readonly: false };
  }
}

function readTextForChat(path: string): string {
  const real = resolveTextPath(path);
  let size: number;
  try {
    size = statSync(real).size;
  } catch (e) {
    throw `Cannot stat ${path}: ${osText(e)}`;
  }
  if (size > CHAT_READ_LIMIT) throw `File too large (${size} bytes, limit ${CHAT_READ_LIMIT})`;
  return utf8Text(path, readAll(path, real));
}

function writeWithDirs(path: string, contents: string): null {
  const size = Buffer.byteLength(contents, "utf8");
  if (size > WRITE_LIMIT) throw `File too large (${size} bytes, limit ${WRITE_LIMIT})`;
  if (startsWithAny(path, REFUSED_WRITES)) throw `Refusing to write into system path: ${path}`;
  const parent = dirname(path);
  if (parent && !existsSync(parent)) {
    try {
      mkdirSync(parent, { recursive: true });
    } catch (e) {
      throw `Failed to create parent directory ${parent}: ${osText(e)}`;
    }
  }
  try {
    writeFileSync(path, contents);
  } catch (e) {
    throw `Failed to write ${path}: ${osText(e)}`;
  }
  return null;
}

/** The shell's base folders by number; only home and temp are kept here. */
function resolveDirectory(args: Record<string, unknown>, home: string): string {
  const n = args.directory;
  if (n === undefined || n === null)
    throw "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory";
  const base = n === 21 ? home : n === 12 ? "/tmp" : null;
  if (base === null) throw "unknown path";
  const rest = typeof args.path === "string" ? args.path : "";
  return rest ? base.replace(/\/+$/, "") + "/" + rest : base;
}

export const NOT_A_FILE_COMMAND = Symbol("not a file command");

/** Answers one of the chat's file commands or the path facility, or NOT_A_FILE_COMMAND. */
export function fileCommand(
  cmd: string,
  args: Record<string, unknown>,
  home: string,
): unknown | typeof NOT_A_FILE_COMMAND {
  switch (cmd) {
    case "fs_get_info":
      return fileInfo(textArg(cmd, args, "path"));
    case "read_text_file_for_chat":
      return readTextForChat(textArg(cmd, args, "path"));
    case "write_text_file_with_dirs": {
      const path = textArg(cmd, args, "path");
      return writeWithDirs(path, textArg(cmd, args, "contents"));
    }
    case "plugin:path|resolve_directory":
      return resolveDirectory(args, home);
  }
  return NOT_A_FILE_COMMAND;
}
