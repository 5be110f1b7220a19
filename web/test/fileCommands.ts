// The native file commands the chat uses, on real files, with the native side's checks and
// error texts: the system-folder test, the text-file allowlist, the read and write limits. Also
// the shell's path facility for the user's home folder.
import { existsSync, mkdirSync, readFileSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { dirname, extname, resolve } from "node:path";

const CHAT_READ_LIMIT = 5_242_880;
const WRITE_LIMIT = 52_428_800;

const PROTECTED = ["/etc/", "/usr/bin", "/bin/", "/sbin/", "/boot/", "/system/"];
const REFUSED_WRITES = PROTECTED.filter((p) => p !== "/boot/");

const TEXT_EXTENSIONS = new Set(
  "md rs ts js py sh txt csv log pdf tsx jsx yml css sql bat ps1 cfg ini xml json toml yaml html".split(" "),
);

// the operating system's texts for the failures a test can cause
const OS_TEXTS: Record<string, string> = {
  ENOENT: "No such file or directory",
  EACCES: "Permission denied",
  EISDIR: "Is a directory",
  ENOTDIR: "Not a directory",
  EEXIST: "File exists",
  ENAMETOOLONG: "File name too long",
};
const osText = (e: unknown) => {
  const code = (e as NodeJS.ErrnoException).code ?? "";
  return OS_TEXTS[code] ?? code;
};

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

function textArg(cmd: string, args: Record<string, unknown>, key: string): string {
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
  let real: string;
  try {
    real = realpathSync(path);
  } catch (e) {
    throw `Cannot resolve path ${path}: ${osText(e)}`;
  }
  const ext = extname(real).slice(1).toLowerCase();
  if (!TEXT_EXTENSIONS.has(ext)) throw `File extension '${ext}' is not in the allowlist`;
  const size = statSync(real).size;
  if (size > CHAT_READ_LIMIT) throw `File too large (${size} bytes, limit ${CHAT_READ_LIMIT})`;
  let bytes: Buffer;
  try {
    bytes = readFileSync(real);
  } catch (e) {
    throw `Failed to read file ${path}: ${osText(e)}`;
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw `Failed to read file ${path}: stream did not contain valid UTF-8`;
  }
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
