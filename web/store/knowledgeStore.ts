// The user's knowledge base in memory: the documents, newest first, and the pinned context that
// goes with every chat request. Not persisted; the rows live in the database's knowledge_docs,
// written through the stores' one queue (a failed write is said, marked and tried again).
import { create } from "zustand";
import type { KnowledgeDoc } from "@/lib/records";
import { errorText } from "@/lib/bridge";
import * as repo from "@/lib/persistence";
import { dropUnsaved, followUnsaved, forgetUnsaved, queueWrite, unsavedMarks } from "./writeQueue";

export type { KnowledgeDoc } from "@/lib/records";

export interface KnowledgeState {
  documents: KnowledgeDoc[];
  isLoading: boolean;
  /** the ids of documents whose last write failed and waits for another try */
  unsaved: ReadonlySet<string>;
  loadDocuments(): Promise<void>;
  addDocument(doc: KnowledgeDoc): Promise<void>;
  removeDocument(id: string): Promise<void>;
  togglePinned(id: string): Promise<void>;
  getPinnedContent(): string;
  resetForLogout(): void;
}

/** The most characters of pinned documents a request carries (the notes come on top). */
export const PINNED_BUDGET = 200_000;
const SEPARATOR = "\n\n---\n\n";

const text = (v: unknown) => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));

function docFromRow(r: Record<string, unknown>): KnowledgeDoc {
  return {
    id: text(r.id),
    filename: text(r.filename),
    content: text(r.content),
    pinned: r.pinned === 1,
    createdAt: text(r.created_at),
  };
}

/** The pinned documents as one context text within the budget; empty when none is pinned. */
export function pinnedContent(documents: readonly KnowledgeDoc[], budget = PINNED_BUDGET): string {
  const pinned = documents.filter((d) => d.pinned);
  const parts: string[] = [];
  let used = 0;
  for (let i = 0; i < pinned.length; i++) {
    const doc = pinned[i];
    const header = "[" + doc.filename + "]\n";
    const room = budget - used - (parts.length > 0 ? SEPARATOR.length : 0);
    const left = pinned.length - i;
    if (room <= header.length + 20) {
      parts.push(
        `[Pinned knowledge truncated — ${left} more document(s) did not fit within the ${budget.toLocaleString()}-character pinned-context limit.]`,
      );
      break;
    }
    if (header.length + doc.content.length <= room) {
      used += header.length + doc.content.length + (parts.length > 0 ? SEPARATOR.length : 0);
      parts.push(header + doc.content);
      continue;
    }
    const kept = doc.content.slice(0, Math.max(0, room - header.length - 40));
    parts.push(header + kept + "\n[…truncated at " + kept.length.toLocaleString() + " characters]");
    parts.push(`[Pinned knowledge truncated — remaining ${left} document(s) omitted entirely.]`);
    break;
  }
  return parts.join(SEPARATOR);
}

const OWNER = "knowledgeStore";
let pinWrites = 0; // each flip of a pin is a write of its own, kept in its order

function write(what: string, key: string, work: () => Promise<void>, mark?: string): Promise<boolean> {
  const after = mark !== undefined && !key.startsWith("document:") ? `document:${mark}` : undefined;
  return queueWrite({ tag: OWNER, owner: OWNER, what, key, work, mark, group: mark, after });
}

export const useKnowledgeStore = create<KnowledgeState>()((set, get) => {
  followUnsaved(() => {
    const marks = unsavedMarks(OWNER);
    const now = get().unsaved;
    if (marks.size !== now.size || [...marks].some((id) => !now.has(id))) set({ unsaved: marks });
  });
  return {
    documents: [],
    isLoading: false,
    unsaved: new Set<string>(),

    async loadDocuments() {
      set({ isLoading: true });
      try {
        const rows = await repo.loadKnowledgeDocs();
        set({ documents: rows.map(docFromRow) });
      } catch (e) {
        console.warn("Failed to load knowledge docs:", errorText(e));
      } finally {
        set({ isLoading: false });
      }
    },

    async addDocument(doc) {
      set({ documents: [doc, ...get().documents] });
      await write("Saving a knowledge document", `document:${doc.id}`, () => repo.saveKnowledgeDoc(doc), doc.id);
    },

    async removeDocument(id) {
      set({ documents: get().documents.filter((d) => d.id !== id) });
      dropUnsaved(OWNER, id);
      await write("Deleting a knowledge document", `document-deletion:${id}`, () => repo.deleteKnowledgeDoc(id));
    },

    async togglePinned(id) {
      set({ documents: get().documents.map((d) => (d.id === id ? { ...d, pinned: !d.pinned } : d)) });
      await write(
        "Pinning a knowledge document",
        `pin:${id}:${++pinWrites}`,
        () => repo.toggleKnowledgeDocPinned(id),
        id,
      );
    },

    getPinnedContent: () => pinnedContent(get().documents),

    resetForLogout() {
      forgetUnsaved(OWNER);
      set({ documents: [], isLoading: false, unsaved: new Set<string>() });
    },
  };
});
