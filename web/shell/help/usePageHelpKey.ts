// F1 opens and closes the page-help drawer while the main layout is mounted (the layout calls this
// hook; screens outside it have no page help). The key's own action is prevented.
import { useEffect } from "react";
import { useHelpPanelStore } from "@/store/helpPanelStore";

export function usePageHelpKey(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "F1") return;
      e.preventDefault();
      useHelpPanelStore.getState().toggleHelp();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
