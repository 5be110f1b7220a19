// Whether the page-help drawer is open; the title bar's help button and F1 toggle it.
import { create } from "zustand";

export interface HelpPanelState {
  isOpen: boolean;
  toggleHelp(): void;
}

export const useHelpPanelStore = create<HelpPanelState>()((set) => ({
  isOpen: false,
  toggleHelp: () => set((s) => ({ isOpen: !s.isOpen })),
}));
