// The gateway test lab: pick a test, read what it does, choose the model it is billed against,
// run it and watch its log, then its verdict, metrics and chart; read a built-in test's source,
// export the run as JSON and see the last five stored runs of the test.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import {
  ChevronDown,
  CircleCheck,
  CircleX,
  Clock,
  Code,
  Download,
  FlaskConical,
  History,
  Info,
  LoaderCircle,
  Play,
  SlidersHorizontal,
  Square,
  Target,
  Zap,
} from "lucide-react";
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { commands, dialog, errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { useLabStore } from "@/store/labStore";
import { useModelStore } from "@/store/modelStore";
import { useSettingsStore } from "@/store/settingsStore";
import {
  MODEL_OPTION_HEADER,
  chartTheme,
  exportRecord,
  formatMetricValue,
  formatModelOption,
  modelChoices,
  pivotChart,
  screenLocale,
  seconds,
  seriesColor,
} from "./labFormat";
import { getLabTests, listRecentRuns, type LabRunSummary, type LabTestDefinition } from "./labTestService";
import { runLabTest } from "./runner";
import { getBuiltInTest } from "./tests";
import { useTestSource, type SourceTab } from "./useTestSource";
import type { LabRunResult } from "./types";

const HISTORY_LIMIT = 5;

/** A test's icon at 16 px in the accent colour; an unknown name draws the flask. */
export function LabTestIcon({ icon }: { icon: string }) {
  const props = { size: 16, className: "shrink-0 text-varn-accent", "aria-hidden": true } as const;
  switch (icon) {
    case "target":
      return <Target {...props} />;
    case "zap":
      return <Zap {...props} />;
    case "sliders-horizontal":
      return <SlidersHorizontal {...props} />;
    default:
      return <FlaskConical {...props} />;
  }
}

const card =
  "rounded-lg border border-varn-light-border bg-varn-light-surface p-4 dark:border-varn-dark-border dark:bg-varn-dark-surface";
const muted = "text-varn-light-muted dark:text-varn-dark-muted";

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

        {chart && (
          <section>
            <h2 className="mb-2 text-sm font-semibold">{t("lab.chartLabel")}</h2>
            <div style={{ width: "100%", height: 220 }}>
              <ResponsiveContainer width="100%" height={220}>
                <LineChart data={chart.rows}>
                  <CartesianGrid strokeDasharray="3 3" stroke={colors.grid} />
                  <XAxis dataKey="x" stroke={colors.axis} tick={{ fontSize: 11 }} />
                  <YAxis stroke={colors.axis} tick={{ fontSize: 11 }} />
                  <Tooltip
                    contentStyle={{
                      fontSize: 11,
                      background: colors.tooltipBg,
                      border: `1px solid ${colors.grid}`,
                      borderRadius: 6,
                      color: colors.tooltipText,
                    }}
                  />
                  <Legend wrapperStyle={{ fontSize: 11 }} />
                  {chart.series.map((s, i) => (
                    <Line key={s} type="monotone" dataKey={s} stroke={seriesColor(s, i)} strokeWidth={2} dot={false} />
                  ))}
                </LineChart>
              </ResponsiveContainer>
            </div>
          </section>
        )}

        {showResult && result.metrics && result.metrics.length > 0 && (
          <section>
            <h2 className="mb-2 text-sm font-semibold">{t("lab.metricsLabel")}</h2>
            <dl className="grid gap-x-6 gap-y-1 text-sm sm:grid-cols-2" data-testid="lab-metrics">
              {result.metrics.map((m, i) => (
                <div key={i} className="flex justify-between gap-2">
                  <dt className={`truncate ${muted}`}>{m.name}</dt>
                  <dd className="font-mono">{formatMetricValue(m.value, m.unit, locale)}</dd>
                </div>
              ))}
            </dl>
          </section>
        )}

        <section>
          <h2 className="mb-2 flex items-center gap-2 text-sm font-semibold">
            <History size={16} aria-hidden />
            {t("lab.historyTitle")}
          </h2>
          {history.length === 0 ? (
            <p className={`text-sm italic ${muted}`}>{t("lab.historyEmpty")}</p>
          ) : (
            <ul className="flex flex-col gap-1 text-sm" data-testid="lab-history">
              {history.map((h) => (
                <li key={h.id} className="flex items-center gap-2">
                  {h.ok ? (
                    <CircleCheck size={14} className="shrink-0 text-varn-success" aria-label={t("lab.statusOk")} />
                  ) : (
                    <CircleX size={14} className="shrink-0 text-varn-danger" aria-label={t("lab.statusFailed")} />
                  )}
                  <span className="shrink-0">{new Date(h.runAt).toLocaleString(locale)}</span>
                  {h.durationMs !== null && (
                    <span className={`flex shrink-0 items-center gap-1 ${muted}`}>
                      <Clock size={12} aria-hidden />
                      {seconds(h.durationMs)}
                    </span>
                  )}
                  <span className={`truncate font-mono text-xs ${muted}`}>{h.preview}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}

function TestSelector(props: {
  label: string;
  ready: string;
  definitions: LabTestDefinition[];
  selected: LabTestDefinition;
  open: boolean;
  setOpen: (open: boolean) => void;
  onChoose: (id: string) => void;
}) {
  const { label, ready, definitions, selected, open, setOpen, onChoose } = props;
  return (
    <div className="relative">
      <span className={`mb-1 block text-xs font-semibold uppercase ${muted}`} id="lab-test-label">
        {label}
      </span>
      <button
        type="button"
        className={`flex w-full items-center gap-2 text-left ${card} py-2`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby="lab-test-label lab-test-current"
        onClick={() => setOpen(!open)}
      >
        <LabTestIcon icon={selected.icon} />
        <span id="lab-test-current" className="font-medium">
          {selected.name}
        </span>
        {selected.durationEstimate && <span className={`text-sm ${muted}`}>· {selected.durationEstimate}</span>}
        <ChevronDown size={16} className={`ml-auto transition-transform ${open ? "rotate-180" : ""}`} aria-hidden />
      </button>
      {open && (
        <ul
          role="listbox"
          aria-labelledby="lab-test-label"
          className="absolute z-20 mt-1 max-h-80 w-full overflow-y-auto rounded-lg border border-varn-light-border bg-varn-light-bg shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
          onKeyDown={(e) => e.key === "Escape" && setOpen(false)}
        >
          {definitions.map((d) => (
            <li
              key={d.id}
              role="option"
              aria-selected={d.id === selected.id}
              tabIndex={0}
              className={`cursor-pointer px-3 py-2 hover:bg-varn-accent/10 ${d.id === selected.id ? "text-varn-accent" : ""}`}
              onClick={() => onChoose(d.id)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && onChoose(d.id)}
            >
              <div className="flex items-center gap-2">
                <LabTestIcon icon={d.icon} />
                <span className="font-medium">{d.name}</span>
                {d.durationEstimate && <span className={`text-sm ${muted}`}>· {d.durationEstimate}</span>}
                <span className="ml-auto rounded bg-varn-success/15 px-2 text-xs text-varn-success">{ready}</span>
              </div>
              <p className={`mt-0.5 line-clamp-2 text-xs ${muted}`}>{d.summary}</p>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/**
 * The model picker: a monospaced listbox of our own, since the desktop's native popup for a select
 * element draws its rows in the system font and breaks the padded columns.
 */
function ModelSelector(props: {
  label: string;
  auto: string;
  hint: string;
  choices: { value: string; text: string }[];
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
}) {
  const { label, auto, hint, choices, value, onChange, disabled } = props;
  const [open, setOpen] = useState(false);
  const options = [{ value: "", text: auto }, ...choices];
  const current = options.find((o) => o.value === value) ?? options[0];
  const [active, setActive] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (open) listRef.current?.focus();
  }, [open]);

  const choose = (v: string) => {
    onChange(v);
    setOpen(false);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") setOpen(false);
    else if (e.key === "ArrowDown") setActive((i) => Math.min(options.length - 1, i + 1));
    else if (e.key === "ArrowUp") setActive((i) => Math.max(0, i - 1));
    else if (e.key === "Enter") choose(options[active].value);
    else return;
    e.preventDefault();
  };

  return (
    <div className="relative">
      <span className={`mb-1 block text-xs font-semibold uppercase ${muted}`} id="lab-model-label">
        {label}
      </span>
      <button
        type="button"
        className={`flex w-full items-center gap-2 text-left font-mono text-xs whitespace-pre ${card} py-2 disabled:opacity-50`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby="lab-model-label"
        disabled={disabled}
        onClick={() => {
          setActive(Math.max(0, options.indexOf(current)));
          setOpen(!open);
        }}
      >
        <span className="overflow-hidden">{current.text}</span>
        <ChevronDown size={14} className="ml-auto shrink-0" aria-hidden />
      </button>
      {open && !disabled && (
        <ul
          ref={listRef}
          role="listbox"
          tabIndex={-1}
          aria-labelledby="lab-model-label"
          aria-activedescendant={`lab-model-${active}`}
          className="absolute z-20 mt-1 max-h-80 w-full overflow-auto rounded-lg border border-varn-light-border bg-varn-light-bg font-mono text-xs whitespace-pre shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
          onKeyDown={onKey}
        >
          <li
            role="option"
            id="lab-model-0"
            aria-selected={value === ""}
            className={optionClass(active === 0)}
            onClick={() => choose("")}
          >
            {auto}
          </li>
          <li role="option" aria-disabled="true" aria-selected={false} className={`px-3 py-1 ${muted}`}>
            {MODEL_OPTION_HEADER}
          </li>
          {choices.map((c, i) => (
            <li
              key={c.value}
              role="option"
              id={`lab-model-${i + 1}`}
              aria-selected={value === c.value}
              className={optionClass(active === i + 1)}
              onClick={() => choose(c.value)}
            >
              {c.text}
            </li>
          ))}
        </ul>
      )}
      <p className={`mt-1 text-xs ${muted}`}>{hint}</p>
    </div>
  );
}

const optionClass = (active: boolean) =>
  `cursor-pointer px-3 py-1 hover:bg-varn-accent/10 ${active ? "bg-varn-accent/10" : ""}`;
