// The lab's catalogue of tests and the read side of its run history. Every database open writes
// the nine built-in definitions again (so an edited or disabled one is restored) and hides the
// rows of the retired script runner; the screen lists the enabled ones in its language.
import { getDb } from "@/lib/db";
import { LAB_DEFINITIONS } from "./labDefinitions";

/** One listed definition, in one language. */
export interface LabTestDefinition {
  id: string;
  sortOrder: number;
  category: string;
  runner: string;
  /** The retired script kind's command; every seeded row holds null (stored as `rust_command`). */
  nativeCommand: string | null;
  scriptPathKey: string | null;
  durationEstimate: string;
  icon: string;
  name: string;
  summary: string;
  details: string;
  whatItMeasures: string | null;
  prerequisites: string | null;
  enabled: boolean;
}

/** One entry of a test's run history. */
export interface LabRunSummary {
  id: string;
  testType: string;
  runAt: string;
  ok: boolean;
  durationMs: number | null;
  preview: string;
}

const INSERT = `INSERT OR REPLACE INTO lab_test_definitions (
    id, sort_order, category, runner, rust_command, script_path_key, duration_estimate, icon,
    name_en, name_nb, summary_en, summary_nb, details_en, details_nb,
    what_it_measures_en, what_it_measures_nb, prerequisites_en, prerequisites_nb, enabled
  ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, 1)`;

/** Writes the built-in definitions. Failures are not caught: they end the database open. */
export async function seedLabTestDefinitions(): Promise<void> {
  performance.mark("vhx:lab-seed-start");
  const db = await getDb();
  await db.execute("UPDATE lab_test_definitions SET enabled = 0 WHERE runner = 'node-script'");
  for (const d of LAB_DEFINITIONS)
    await db.execute(INSERT, [
      d.id,
      d.sortOrder,
      d.category,
      d.runner,
      null,
      null,
      d.durationEstimate,
      d.icon,
      d.nameEn,
      d.nameNb,
      d.summaryEn,
      d.summaryNb,
      d.detailsEn,
      d.detailsNb,
      d.measuresEn,
      d.measuresNb,
      d.prereqEn,
      d.prereqNb,
    ]);
  performance.measure("vhx:lab-seed", "vhx:lab-seed-start");
}

type Row = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

function toDefinition(r: Row, nb: boolean): LabTestDefinition {
  const pick = (base: string) => r[`${base}_${nb ? "nb" : "en"}`];
  return {
    id: text(r.id),
    sortOrder: Number(r.sort_order ?? 0),
    category: text(r.category),
    runner: text(r.runner),
    nativeCommand: textOrNull(r.rust_command),
    scriptPathKey: textOrNull(r.script_path_key),
    durationEstimate: text(r.duration_estimate),
    icon: text(r.icon) || "flask-conical",
    name: text(pick("name")),
    summary: text(pick("summary")),
    details: text(pick("details")),
    whatItMeasures: textOrNull(pick("what_it_measures")),
    prerequisites: textOrNull(pick("prerequisites")),
    enabled: Number(r.enabled) === 1,
  };
}

/** The enabled definitions in the language ("nb" → Norwegian, anything else English), by sort order, then id. */
export async function getLabTests(language: string): Promise<LabTestDefinition[]> {
  const db = await getDb();
  const rows = await db.select<Row>("SELECT * FROM lab_test_definitions WHERE enabled = 1 ORDER BY sort_order, id");
  return rows.map((r) => toDefinition(r, language === "nb"));
}

const PREVIEW_LENGTH = 120;

/** A stored run's summary; a result text that does not parse keeps the defaults. */
export function summariseRun(r: Row): LabRunSummary {
  const raw = text(r.result_json);
  const s: LabRunSummary = {
    id: text(r.id),
    testType: text(r.test_type),
    runAt: text(r.run_at),
    ok: true,
    durationMs: null,
    preview: raw.slice(0, PREVIEW_LENGTH),
  };
  try {
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === "object") {
      const o = parsed as Row;
      if (typeof o.ok === "boolean") s.ok = o.ok;
      if (typeof o.durationMs === "number") s.durationMs = o.durationMs;
      if (typeof o.output === "string") s.preview = o.output.slice(0, PREVIEW_LENGTH);
    }
  } catch {
    // not JSON: the defaults stand
  }
  return s;
}

/** The newest stored runs of one test, whoever ran them. */
export async function listRecentRuns(testType: string, limit = 10): Promise<LabRunSummary[]> {
  const db = await getDb();
  const rows = await db.select<Row>(
    "SELECT id, test_type, run_at, result_json FROM lab_results WHERE test_type = $1 ORDER BY run_at DESC LIMIT $2",
    [testType, limit],
  );
  return rows.map(summariseRun);
}
