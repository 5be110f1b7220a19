// The source text the lab shows for a built-in test: loaded when first shown and kept only as long
// as the screen that shows it.
import { useEffect, useState } from "react";
import type { BuiltInLabTest, LabTestSources } from "./tests";

export type SourceTab = "test" | "helpers" | "types";

/** The text of `tab` for `test` while `shown`; empty until it has loaded. */
export function useTestSource(test: BuiltInLabTest | undefined, tab: SourceTab, shown: boolean): string {
  const [loaded, setLoaded] = useState<{ id: string; sources: LabTestSources } | null>(null);
  useEffect(() => {
    if (!shown || !test) return;
    let live = true;
    void test.loadSources().then((sources) => {
      if (live) setLoaded({ id: test.meta.id, sources });
    });
    return () => {
      live = false;
    };
  }, [shown, test]);
  if (!test || loaded?.id !== test.meta.id) return "";
  const s = loaded.sources;
  return tab === "test" ? s.source : tab === "helpers" ? s.helpersSource : s.typesSource;
}
