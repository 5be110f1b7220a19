// The knowledge base's documents; the application root loads them once the user is connected.
import { create } from "zustand";
import { loadKnowledgeDocs } from "@/lib/persistence";

export interface KnowledgeState {
  documents: Record<string, unknown>[];
  loadDocuments(): Promise<void>;
}

export const useKnowledgeStore = create<KnowledgeState>()((set) => ({
  documents: [],
  loadDocuments: async () => set({ documents: await loadKnowledgeDocs() }),
}));
