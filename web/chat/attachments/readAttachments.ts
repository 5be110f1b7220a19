// The attachment reader: files dropped on the chat or picked in the input bar become items of
// the attachment list, as their text or as a placeholder naming them.

export interface AttachedFile {
  name: string;
  content: string;
}

export const MAX_ATTACHMENT_BYTES = 10_485_760;

const TEXT_EXTENSIONS = new Set(
  (
    "txt md json csv js ts tsx jsx py rs toml yaml yml xml html css scss less sql sh bash zsh bat ps1 env ini " +
    "cfg conf log diff patch c cpp h hpp java kt swift go rb php lua r jl zig asm makefile"
  ).split(" "),
);

/** The part of a name after its last "." (the whole name without one), in lower case. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

export function readsAsText(file: { name: string; type: string }): boolean {
  return file.type.startsWith("text/") || TEXT_EXTENSIONS.has(extensionOf(file.name));
}

export const placeholderFor = (name: string, fileAttached: string): string => `[${fileAttached}: ${name}]`;

/** Reads the files in order; oversized ones are left out, unreadable ones become placeholders. */
export async function readAttachments(files: Iterable<File>, fileAttached: string): Promise<AttachedFile[]> {
  const items: AttachedFile[] = [];
  for (const file of files) {
    if (file.size > MAX_ATTACHMENT_BYTES) {
      console.warn(`[ChatView] Skipping ${file.name}: ${file.size} bytes exceeds 10 MB limit`);
      continue;
    }
    let content = placeholderFor(file.name, fileAttached);
    if (readsAsText(file)) {
      try {
        content = await file.text();
      } catch {
        // the placeholder stands in for a file that cannot be read
      }
    }
    items.push({ name: file.name, content });
  }
  return items;
}
