// The demo prompts of the demo messages view: id and category; the label and text of each are
// dictionary texts ("demoMessages." + id + ".label" / ".text").
import type { DemoCategoryId, DemoMessageId } from "../../i18n/dictionary";

export const DEMO_CATEGORIES: readonly DemoCategoryId[] = [
  "short",
  "business",
  "long",
  "reasoning",
  "recall",
  "norwegian",
];

export const DEMO_PROMPTS: readonly { id: DemoMessageId; category: DemoCategoryId }[] = [
  { id: "m01", category: "short" },
  { id: "m02", category: "short" },
  { id: "m03", category: "short" },
  { id: "m04", category: "business" },
  { id: "m05", category: "business" },
  { id: "m06", category: "business" },
  { id: "m07", category: "business" },
  { id: "m08", category: "business" },
  { id: "m09", category: "long" },
  { id: "m10", category: "long" },
  { id: "m11", category: "long" },
  { id: "m12", category: "long" },
  { id: "m13", category: "reasoning" },
  { id: "m14", category: "reasoning" },
  { id: "m15", category: "reasoning" },
  { id: "m16", category: "recall" },
  { id: "m17", category: "recall" },
  { id: "m18", category: "norwegian" },
  { id: "m19", category: "norwegian" },
  { id: "m20", category: "norwegian" },
];
