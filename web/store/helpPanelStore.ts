// Whether the page-help drawer of the main window is open. Not persisted: every start is closed.
import { create } from "zustand";

export interface HelpPanelState {
  isOpen: boolean;
  closeHelp(): void;
  toggleHelp(): void;
}

export const useHelpPanelStore = create<HelpPanelState>()((set, get) => ({
  isOpen: false,
  closeHelp: () => set({ isOpen: false }),
  toggleHelp: () => set({ isOpen: !get().isOpen }),
}));
