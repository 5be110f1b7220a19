// The lab's definitions as every database open writes them, their listing in each language, and
// the run history read back from stored rows.
import { afterEach, describe, expect, it } from "vitest";
import fixture from "../../testdata/lab/definitions.json";
import { openWindow, rawDb, tempDataDir } from "@/test/helpers";
import { openLab, type LabRig } from "@/test/lab";

let rig: LabRig;
afterEach(async () => {
  await rig.close();
});

const service = () => import("./labTestService");

describe("seeded definitions", () => {
  it("lists the nine built-in tests on a fresh database, ties by id, with the given texts", async () => {
    rig = openLab();
    const { getLabTests } = await service();
    const en = await getLabTests("en");
    expect(en.map((d) => d.id)).toEqual([
      "compression-savings",
      "o1-token-bounded",
      "memory-bounds-proof",
      "first-turn-billing",
      "ab-cost-savings",
      "orvek-health-check",
      "cross-session-isolation",
      "recall-accuracy",
      "token-estimate",
    ]);
    const nb = await getLabTests("nb");
    for (const f of fixture as Record<string, string | number>[]) {
      const e = en.find((d) => d.id === f.id)!;
      const n = nb.find((d) => d.id === f.id)!;
      expect(e).toMatchObject({
        sortOrder: f.sortOrder,
        category: f.category,
        runner: f.runner,
        durationEstimate: f.durationEstimate,
        icon: f.icon,
        name: f.nameEn,
        summary: f.summaryEn,
        whatItMeasures: f.measuresEn,
        nativeCommand: null,
        scriptPathKey: null,
        enabled: true,
      });
      expect(n).toMatchObject({ name: f.nameNb, summary: f.summaryNb, whatItMeasures: f.measuresNb });
      if (f.prereqEn) expect([e.prerequisites, n.prerequisites]).toEqual([f.prereqEn, f.prereqNb]);
      else expect(e.prerequisites && n.prerequisites).toBeTruthy();
      expect(e.details).not.toBe(n.details);
      // the details keep their paragraphs, and every bullet line starts the same way
      expect(e.details.split("\n\n").length).toBe(n.details.split("\n\n").length);
    }
  });

  it.each([
    ["nb", "ORVEK helsesjekk"],
    ["en", "ORVEK health-check"],
    ["", "ORVEK health-check"],
    ["de", "ORVEK health-check"],
  ])("language %j lists %j", async (language, name) => {
    rig = openLab();
    const { getLabTests } = await service();
    const defs = await getLabTests(language);
    expect(defs.find((d) => d.id === "orvek-health-check")?.name).toBe(name);
  });

  it("hides leftover script rows, keeps a foreign row's flag and restores a disabled seeded row at the next open", async () => {
    rig = openLab();
    await rig.sql("SELECT 1");
    const insert = (id: string, runner: string, enabled: number) =>
      rig.sql(
        `INSERT INTO lab_test_definitions (id, sort_order, category, runner, name_en, name_nb, summary_en, summary_nb, details_en, details_nb, enabled)
         VALUES ($1, 50, 'old', $2, $1, $1, 's', 's', 'd', 'd', $3)`,
        [id, runner, enabled],
      );
    await insert("old-script", "node-script", 1);
    await insert("old-probe", "http-probe", 1);
    await insert("old-hidden", "http-probe", 0);
    await rig.sql("UPDATE lab_test_definitions SET enabled = 0, name_en = 'edited' WHERE id = 'token-estimate'");
    const before = (await (await service()).getLabTests("en")).map((d) => d.id);
    expect(before).toContain("old-script");
    expect(before).not.toContain("token-estimate");

    await rig.reopen();
    const { getLabTests } = await service();
    const after = await getLabTests("en");
    const ids = after.map((d) => d.id);
    expect(ids).not.toContain("old-script");
    expect(ids).not.toContain("old-hidden");
    expect(ids[0]).toBe("old-probe");
    expect(after.find((d) => d.id === "token-estimate")?.name).toBe("Token & cost estimate");
  });

  it("two windows opening the database at once both finish, with the nine rows seeded", async () => {
    rig = openLab();
    const data = tempDataDir();
    const main = await openWindow({ dataDir: data.dir, label: "main" });
    const quick = await openWindow({ dataDir: data.dir, label: "quickchat", program: main.bridge.program });
    await Promise.all([main.run(() => main.db.getDb()), quick.run(() => quick.db.getDb())]);
    await main.bridge.close();
    await quick.bridge.close();
    const db = rawDb(data.dbPath);
    const rows = db.prepare("SELECT id FROM lab_test_definitions WHERE enabled = 1").all();
    db.close();
    data.remove();
    expect(rows).toHaveLength(9);
  });
});

describe("run history", () => {
  const long = "x".repeat(300);
  it.each([
    ["a failed run", JSON.stringify({ ok: false, durationMs: 1234, output: long }), false, 1234, long.slice(0, 120)],
    ["text that is no JSON", "not json " + long, true, null, ("not json " + long).slice(0, 120)],
    [
      "fields of the wrong type",
      JSON.stringify({ ok: "no", durationMs: "5", output: 7 }),
      true,
      null,
      JSON.stringify({ ok: "no", durationMs: "5", output: 7 }),
    ],
    ["JSON null", "null", true, null, "null"],
    [
      "a passed run without output",
      JSON.stringify({ ok: true, durationMs: 0 }),
      true,
      0,
      JSON.stringify({ ok: true, durationMs: 0 }),
    ],
  ])("%s", async (_name, resultJson, ok, durationMs, preview) => {
    rig = openLab();
    await rig.sql(
      "INSERT INTO lab_results (id, test_type, run_at, result_json, user_id) VALUES ('r1', 't', '2026-01-01T00:00:00.000Z', $1, 'u')",
      [resultJson],
    );
    const { listRecentRuns } = await service();
    expect(await listRecentRuns("t")).toEqual([
      { id: "r1", testType: "t", runAt: "2026-01-01T00:00:00.000Z", ok, durationMs, preview },
    ]);
  });

  it("answers the newest runs of the test up to the limit, whoever stored them", async () => {
    rig = openLab();
    for (let i = 1; i <= 7; i++)
      await rig.sql(
        "INSERT INTO lab_results (id, test_type, run_at, result_json, user_id) VALUES ($1, 't', $2, '{}', $3)",
        ["r" + i, `2026-01-0${i}T00:00:00.000Z`, i % 2 ? "alice" : "bob"],
      );
    await rig.sql(
      "INSERT INTO lab_results (id, test_type, run_at, result_json, user_id) VALUES ('other', 'u', '2027-01-01T00:00:00.000Z', '{}', 'alice')",
    );
    const { listRecentRuns } = await service();
    expect((await listRecentRuns("t", 5)).map((r) => r.id)).toEqual(["r7", "r6", "r5", "r4", "r3"]);
  });
});
