// Paths named in a prompt or a paste: the save request a prompt carries ("lagre svaret i ~/ut/"),
// the paths found in pasted text, and the names an answer is saved under.
//
// Two kinds of path are recognised. A drive-letter path ("C:\notes\a.md") is found wherever it
// starts at a word's beginning; on this system it is never absolute, so it is refused at the save
// and never read from a paste. A POSIX path is found at the start or after white space, a quote or
// "(", and only under the folders users keep their files in ("~/", "/home", "/tmp", "/mnt",
// "/media", "/run/media", "/srv", "/opt", "/var/tmp"), which keeps API routes ("/v1/chat") and
// the paths of links out. In a prompt a POSIX path counts after the verb, and wins over a
// drive-letter one.

export interface SaveRequest {
  path: string;
  verb: string;
}

const VERBS = ["lagre", "lag", "skriv", "save", "write", "put", "legg", "eksporter", "export", "opprett", "create"];

// a whole word: no letter, digit or underscore right before or after it
const VERB_PATTERNS = VERBS.map((v) => new RegExp(`(?<![\\p{L}\\p{N}_])${v}(?![\\p{L}\\p{N}_])`, "iu"));

// the characters a path stops at
const STRETCH = `[^\\s"'<>|*?]*`;
const DRIVE_PATH = new RegExp(`(?<![\\p{L}\\p{N}_])[A-Za-z]:[\\\\/]${STRETCH}`, "gu");
const POSIX_PATH = new RegExp(
  `(?:^|[\\s"'(])((?:~/|/(?:home|tmp|mnt|media|run/media|srv|opt|var/tmp))${STRETCH})`,
  "gu",
);
const POSIX_ROOT = /^(?:~\/|\/(?:home|tmp|mnt|media|run\/media|srv|opt|var\/tmp)(?:\/|$))/;

/** A path as written, tidied: quotes and trailing punctuation off, one trailing separator off. */
export function cleanPath(raw: string): string {
  let p = raw.trim();
  p = p.replace(/^["']/, "").replace(/["']$/, "");
  p = p.replace(/[.,;:!?]+$/, "");
  if (p.length > 3) p = p.replace(/[\\/]$/, "");
  return p;
}

interface Found {
  path: string;
  at: number;
}

function* drivePaths(text: string): Generator<Found> {
  for (const m of text.matchAll(DRIVE_PATH)) {
    const path = cleanPath(m[0]);
    if (path.length >= 3) yield { path, at: m.index };
  }
}

function* posixPaths(text: string, from = 0): Generator<Found> {
  const re = new RegExp(POSIX_PATH);
  // the character before `from` may be the one a path has to follow
  re.lastIndex = Math.max(0, from - 1);
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const path = cleanPath(m[1]);
    if (path.length >= 3 && POSIX_ROOT.test(path)) yield { path, at: m.index + m[0].length - m[1].length };
  }
}

const first = <T>(items: Iterator<T>): T | undefined => items.next().value ?? undefined;

/** The request to save the answer that a prompt carries, or null. */
export function detectSaveToFileRequest(prompt: string): SaveRequest | null {
  if (prompt.length < 6) return null;
  let verb: RegExpExecArray | null = null;
  for (const re of VERB_PATTERNS) if ((verb = re.exec(prompt))) break;
  if (!verb) return null;
  const afterVerb = verb.index + verb[0].length;
  const found = first(posixPaths(prompt, afterVerb)) ?? first(drivePaths(prompt));
  return found ? { path: found.path, verb: verb[0] } : null;
}

/**
 * The readable paths in pasted text, distinct and in order: the POSIX ones (a drive-letter path
 * names no file on this system).
 */
export function findPastedPaths(text: string): string[] {
  return [...new Set(Array.from(posixPaths(text), (f) => f.path))];
}

/** True for a path that is absolute on this system. */
export function isAbsoluteHere(path: string): boolean {
  return path.startsWith("/");
}

/** Whether the path starts at the home folder ("~/…"). */
export function isHomePath(path: string): boolean {
  return path.startsWith("~/");
}

/** The path with "~/" replaced by the home folder. */
export function expandHome(path: string, home: string): string {
  return isHomePath(path) ? home.replace(/\/+$/, "") + path.slice(1) : path;
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local date and time as YYYYMMDD-HHMMSS. */
export function saveStamp(now: Date): string {
  return (
    `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}` +
    `-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`
  );
}

const lastSegment = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/**
 * The file an answer goes to: a folder (ending in a separator, or a last segment without a dot)
 * gets "varn-svar-<stamp>.md" inside it; any other path is the file itself.
 */
export function saveTarget(path: string, now: Date): string {
  const isFolder = /[\\/]$/.test(path) || !lastSegment(path).includes(".");
  if (!isFolder) return path;
  const sep = path.includes("/") && !path.includes("\\") ? "/" : "\\";
  const folder = path.replace(/[\\/]+$/, "");
  return folder + sep + "varn-svar-" + saveStamp(now) + ".md";
}

/** Splits a file path into the part before its extension and the extension with its dot. */
function splitExtension(path: string): [string, string] {
  const name = lastSegment(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return [path, ""];
  const cut = path.length - name.length + dot;
  return [path.slice(0, cut), path.slice(cut)];
}

/**
 * The names tried, in turn, when `target` is taken: a file the user named gets
 * "<stem>-varn-svar-<stamp><ext>" beside it, a name of the folder rule gets its own name; then
 * "-2", "-3" … before the extension.
 */
export function* siblingNames(target: string, now: Date): Generator<string> {
  const [stem, ext] = splitExtension(target);
  const base = lastSegment(stem).startsWith("varn-svar-") ? stem : `${stem}-varn-svar-${saveStamp(now)}`;
  if (base !== stem) yield base + ext;
  for (let n = 2; ; n++) yield `${base}-${n}${ext}`;
}
