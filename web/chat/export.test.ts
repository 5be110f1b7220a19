// The export's default file name: runs of anything but ASCII letters and digits become "-".
import { describe, expect, it } from "vitest";
import { exportFileName } from "./export";

describe("the export file name", () => {
  it.each([
    ["Q3: plan/ideas!", "Q3-plan-ideas-.json"],
    ["Plain", "Plain.json"],
    ["Blåbær og æøå", "Bl-b-r-og-.json"],
    ["  two  spaces  ", "-two-spaces-.json"],
  ])("%s → %s", (title, name) => {
    expect(exportFileName(title)).toBe(name);
  });
});
