// The gateway test lab: pick a test, read what it does, choose the model it is billed against,
// run it and watch its log, then its verdict, metrics and chart; read a built-in test's source,
// export the run as JSON and see the last five stored runs of the test.
import { useEffect, useMemo, useRef, useState } from "react";
import { CircleCheck, CircleX, Code, Download, FlaskConical, Info, LoaderCircle, Play, Square } from "lucide-react";
import { commands, dialog, errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { useLabStore } from "@/store/labStore";
import { useModelStore } from "@/store/modelStore";
import { useSettingsStore } from "@/store/settingsStore";
import {
  chartTheme,
  exportRecord,
  formatModelOption,
  modelChoices,
  pivotChart,
  screenLocale,
  seconds,
} from "../labFormat";
import { getLabTests, listRecentRuns, type LabRunSummary, type LabTestDefinition } from "../labTestService";
import { runLabTest } from "../runner";
import { getBuiltInTest } from "../tests";
import { useTestSource, type SourceTab } from "../useTestSource";
import type { LabRunResult } from "../types";
import { LabTestIcon } from "./LabTestIcon";
import { RunChart, RunHistory, RunMetrics } from "./results";
import { ModelSelector, TestSelector } from "./selectors";
import { card, muted } from "./ui";

export { LabTestIcon };

const HISTORY_LIMIT = 5;

export function LabView() {
  const { t, language } = useTranslate();
  const locale = screenLocale(language);
  const { formatCostPrecise } = useCurrency();
  const isRunning = useLabStore((s) => s.isRunning);
  const selectedTestId = useLabStore((s) => s.selectedTestId);
  const output = useLabStore((s) => s.output);
  const lastRun = useLabStore((s) => s.lastRun);
  const setSelectedTestId = useLabStore((s) => s.setSelectedTestId);
  const models = useModelStore((s) => s.models);
  const apiMode = useSettingsStore((s) => s.apiMode);
  const providerKeys = useSettingsStore((s) => s.providerKeys);
  const theme = useSettingsStore((s) => s.theme);

  const [definitions, setDefinitions] = useState<LabTestDefinition[]>([]);
  const [loading, setLoading] = useState(true);
  const [listOpen, setListOpen] = useState(false);
  const [history, setHistory] = useState<LabRunSummary[]>([]);
  const [sourceShown, setSourceShown] = useState(false);
  const [sourceTab, setSourceTab] = useState<SourceTab>("test");
  const [modelOverride, setModelOverride] = useState("");

  // loading the list: on entry and whenever the language or the selection changes; an answer that
  // arrives after the screen was left, or after a newer load began, is dropped
  useEffect(() => {
    let live = true;
    getLabTests(language).then(
      (defs) => {
        if (!live) return;
        setDefinitions(defs);
        setLoading(false);
        if (useLabStore.getState().selectedTestId === null && defs.length > 0) setSelectedTestId(defs[0].id);
      },
      (e) => {
        if (!live) return;
        console.warn("[LabView] loading the tests failed:", errorText(e));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [language, selectedTestId, setSelectedTestId]);

  const selected = definitions.find((d) => d.id === selectedTestId) ?? definitions[0] ?? null;
  const builtIn = selected ? getBuiltInTest(selected.id) : undefined;
  const source = useTestSource(builtIn, sourceTab, sourceShown);
  const liveTest = builtIn?.meta.hitsLiveApi === true;
  const choices = useMemo(
    () => modelChoices(models, apiMode, providerKeys, locale),
    [models, apiMode, providerKeys, locale],
  );

  // the history of the selected test; the source panel closes with a new selection
  const historyFor = useRef<string | null>(null);
  const selectedId = selected?.id ?? null;
  useEffect(() => {
    if (!selectedId) return;
    historyFor.current = selectedId;
    let live = true;
    listRecentRuns(selectedId, HISTORY_LIMIT).then(
      (runs) => {
        if (live && historyFor.current === selectedId) setHistory(runs);
      },
      (e) => console.warn("[LabView] history read failed:", errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [selectedId, definitions]);

  // a run that ends (on this visit or an earlier one) shows the history of the test that ran
  const seenRun = useRef(lastRun?.runId ?? null);
  useEffect(() => {
    if (!lastRun || lastRun.runId === seenRun.current) return;
    seenRun.current = lastRun.runId;
    const testId = lastRun.testId;
    historyFor.current = testId;
    listRecentRuns(testId, HISTORY_LIMIT).then(
      (runs) => {
        if (historyFor.current === testId) setHistory(runs);
      },
      (e) => console.warn("[LabView] history read failed:", errorText(e)),
    );
  }, [lastRun]);

  const result: LabRunResult | null = lastRun?.result ?? null;

  function run() {
    const def = selected;
    if (!def || useLabStore.getState().isRunning) return;
    const override = modelOverride || undefined;
    void useLabStore
      .getState()
      .startRun(def.id, def.name, ({ signal, onLog }) => runLabTest(def, { signal, modelOverride: override, onLog }));
  }

  async function exportResult() {
    if (!lastRun) return;
    const testName = definitions.find((d) => d.id === lastRun.testId)?.name ?? lastRun.testName;
    const now = new Date();
    const contents = JSON.stringify(exportRecord(lastRun.testId, testName, lastRun.result, now), null, 2);
    try {
      const path = await dialog.save({
        defaultPath: `lab-${lastRun.testId}-${now.getTime()}.json`,
        filters: [{ name: "JSON", extensions: ["json"] }],
      });
      if (!path) return;
      await commands.writeTextFile(path, contents);
    } catch (e) {
      console.warn("[LabView] export failed:", errorText(e));
      void dialog.message(t("common.errorPrefix") + errorText(e), { kind: "error" }).catch(() => undefined);
    }
  }

  if (loading && definitions.length === 0)
    return (
      <div className="flex h-full items-center justify-center" role="status" aria-busy="true" data-vhx-screen="LabView">
        <LoaderCircle size={20} className="animate-spin text-varn-accent" aria-hidden />
      </div>
    );
  if (!selected)
    return (
      <div className={`flex h-full items-center justify-center ${muted}`} data-vhx-screen="LabView">
        <p>{t("lab.noTests")}</p>
      </div>
    );

  const showResult = result !== null && !isRunning;
  const verdictText = result?.verdict
    ? language === "nb" && result.verdictNb
      ? result.verdictNb
      : result.verdict
    : "";
  const chart = showResult && result?.chart?.length ? pivotChart(result.chart) : null;
  const colors = chartTheme(theme);

  return (
    <div className="h-full overflow-y-auto" data-vhx-screen="LabView">
      <div className="mx-auto flex max-w-[56rem] flex-col gap-4 p-6">
        <h1 className="flex items-center gap-2 text-xl font-semibold">
          <FlaskConical size={22} className="text-varn-accent" aria-hidden />
          {t("lab.title")}
        </h1>
        <p className={muted}>{t("lab.intro")}</p>
        <div className="flex items-start gap-2 rounded-lg bg-varn-accent/10 p-3 text-sm">
          <Info size={16} className="mt-0.5 shrink-0 text-varn-accent" aria-hidden />
          <span>{t("lab.helpHint")}</span>
        </div>

        <TestSelector
          label={t("lab.selectTest")}
          ready={t("lab.statusReady")}
          definitions={definitions}
          selected={selected}
          open={listOpen}
          setOpen={setListOpen}
          onChoose={(id) => {
            if (id !== selected.id) {
              setSourceShown(false);
              setSourceTab("test");
            }
            setSelectedTestId(id);
            setListOpen(false);
          }}
        />

        <section className={card}>
          <p>{selected.summary}</p>
          <h2 className={`mt-3 text-xs font-semibold uppercase ${muted}`}>{t("lab.detailsLabel")}</h2>
          <p className="mt-1 text-sm whitespace-pre-line">{selected.details}</p>
          <div className="mt-3 grid gap-3 sm:grid-cols-2">
            {selected.whatItMeasures && (
              <div>
                <h3 className={`text-xs font-semibold uppercase ${muted}`}>{t("lab.measuresLabel")}</h3>
                <p className="text-sm">{selected.whatItMeasures}</p>
              </div>
            )}
            {selected.prerequisites && (
              <div>
                <h3 className={`text-xs font-semibold uppercase ${muted}`}>{t("lab.prereqLabel")}</h3>
                <p className="text-sm">{selected.prerequisites}</p>
              </div>
            )}
          </div>
        </section>

        {liveTest && builtIn.meta.estimatedCostUsd > 0 && (
          <div
            className="flex items-start gap-2 rounded-lg bg-varn-warning/10 p-3 text-sm"
            data-testid="lab-cost-notice"
          >
            <Info size={16} className="mt-0.5 shrink-0 text-varn-warning" aria-hidden />
            <span>
              {t("lab.costEstimateLabel")}: ~{formatCostPrecise(builtIn.meta.estimatedCostUsd)} —{" "}
              {t("lab.costEstimateNote")}
            </span>
          </div>
        )}

        {liveTest && choices.length > 0 && (
          <ModelSelector
            label={t("lab.modelOverrideLabel")}
            auto={t("lab.modelOverrideAuto")}
            hint={t("lab.modelOverrideHint")}
            choices={choices.map((m) => ({ value: m.id, text: formatModelOption(m) }))}
            value={modelOverride}
            onChange={setModelOverride}
            disabled={isRunning}
          />
        )}

        <div className="flex flex-wrap items-center gap-3">
          {isRunning ? (
            <>
              <button
                type="button"
                className="flex items-center gap-2 rounded-md bg-varn-danger px-4 py-2 text-white"
                onClick={() => useLabStore.getState().cancelRun()}
              >
                <Square size={16} aria-hidden />
                {t("lab.cancel")}
              </button>
              <span className={`flex items-center gap-2 text-sm ${muted}`}>
                <LoaderCircle size={16} className="animate-spin" aria-hidden />
                {t("lab.running")}
              </span>
            </>
          ) : (
            <button
              type="button"
              className="flex items-center gap-2 rounded-md bg-varn-accent px-4 py-2 text-white hover:bg-varn-accent2"
              aria-label={t("lab.runTest") + " — " + selected.name}
              onClick={run}
            >
              <Play size={16} aria-hidden />
              {t("lab.runTest")}
            </button>
          )}
          {builtIn && (
            <button
              type="button"
              className="flex items-center gap-2 rounded-md border border-varn-light-border px-3 py-2 text-sm dark:border-varn-dark-border"
              title={t("lab.viewSourceHelp")}
              aria-expanded={sourceShown}
              onClick={() => setSourceShown((v) => !v)}
            >
              <Code size={16} aria-hidden />
              {sourceShown ? t("lab.hideSource") : t("lab.viewSource")}
            </button>
          )}
          {showResult && (
            <>
              <button
                type="button"
                className="flex items-center gap-2 rounded-md border border-varn-light-border px-3 py-2 text-sm dark:border-varn-dark-border"
                onClick={() => void exportResult()}
              >
                <Download size={16} aria-hidden />
                {t("lab.exportJson")}
              </button>
              <span
                className={`ml-auto flex items-center gap-1 text-sm font-medium ${result.ok ? "text-varn-success" : "text-varn-danger"}`}
                data-testid="lab-status"
              >
                {result.ok ? <CircleCheck size={16} aria-hidden /> : <CircleX size={16} aria-hidden />}
                {result.ok ? t("lab.statusOk") : t("lab.statusFailed")}
                {result.durationMs > 0 && <span className={muted}> · {seconds(result.durationMs)}</span>}
              </span>
            </>
          )}
        </div>

        {showResult && verdictText && (
          <div
            className={`rounded-lg p-3 text-sm ${result.ok ? "bg-varn-success/10" : "bg-varn-danger/10"}`}
            data-testid="lab-verdict"
          >
            <strong>{t("lab.verdict")}:</strong> {verdictText}
          </div>
        )}

        {sourceShown && builtIn && (
          <section className={card}>
            <div className="flex gap-2" role="tablist">
              {(["test", "helpers", "types"] as const).map((tab) => (
                <button
                  key={tab}
                  type="button"
                  role="tab"
                  aria-selected={sourceTab === tab}
                  className={`rounded px-3 py-1 text-sm ${sourceTab === tab ? "bg-varn-accent text-white" : "border border-varn-light-border dark:border-varn-dark-border"}`}
                  onClick={() => setSourceTab(tab)}
                >
                  {t(
                    tab === "test"
                      ? "lab.testSrcLabel"
                      : tab === "helpers"
                        ? "lab.helpersSrcLabel"
                        : "lab.typesSrcLabel",
                  )}
                </button>
              ))}
            </div>
            <p className={`mt-2 text-sm ${muted}`}>{t("lab.sourceIntro")}</p>
            <pre className="mt-2 max-h-[480px] overflow-auto font-mono text-xs whitespace-pre">{source}</pre>
          </section>
        )}

        <pre
          className={`${card} min-h-[180px] overflow-auto font-mono text-xs break-words whitespace-pre-wrap`}
          data-testid="lab-output"
          aria-live="polite"
        >
          {output || t("lab.noResults")}
        </pre>

        {chart && <RunChart chart={chart} colors={colors} />}

        {showResult && result.metrics && result.metrics.length > 0 && (
          <RunMetrics metrics={result.metrics} locale={locale} />
        )}

        <RunHistory history={history} locale={locale} />
      </div>
    </div>
  );
}
