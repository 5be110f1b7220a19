// The lab's state that outlives its screen: the running flag, the selected test and the output
// panel's text, with the run under way (its abort controller) and the last run's result. The run
// itself is an action of this store, so its end lands here wherever the user is meanwhile.
import { create } from "zustand";
import { errorText } from "@/lib/bridge";
import type { LabRunResult } from "@/lib/records";

/** The last finished run: which definition ran and what it answered. */
export interface LabLastRun {
  runId: number;
  testId: string;
  testName: string;
  result: LabRunResult;
}

/** Runs the test with the run's signal, reporting each log line as it is written. */
export type LabRunWork = (options: { signal: AbortSignal; onLog: (line: string) => void }) => Promise<LabRunResult>;

interface LabFields {
  isRunning: boolean;
  selectedTestId: string | null;
  output: string;
  /** The controller of the run under way, or null. */
  controller: AbortController | null;
  lastRun: LabLastRun | null;
}

interface LabState extends LabFields {
  setRunning(running: boolean): void;
  setSelectedTestId(id: string | null): void;
  setOutput(output: string): void;
  /** Starts a run unless one is under way; answers its result, or null when none was started or it was reset. */
  startRun(testId: string, testName: string, work: LabRunWork): Promise<LabRunResult | null>;
  /** Aborts the run under way. */
  cancelRun(): void;
  resetForLogout(): void;
}

const START: LabFields = { isRunning: false, selectedTestId: null, output: "", controller: null, lastRun: null };

// Each run (and each reset) takes a new number: a run that ends after a newer one began, or after
// a logout, writes nothing.
let currentRun = 0;

export const useLabStore = create<LabState>()((set, get) => ({
  ...START,
  setRunning: (isRunning) => set({ isRunning }),
  setSelectedTestId: (selectedTestId) => set({ selectedTestId }),
  setOutput: (output) => set({ output }),

  async startRun(testId, testName, work) {
    if (get().isRunning) return null;
    const runId = ++currentRun;
    const controller = new AbortController();
    set({ isRunning: true, output: "", lastRun: null, controller });
    let live = "";
    const onLog = (line: string) => {
      if (runId !== currentRun) return;
      live = live ? live + "\n" + line : line;
      set({ output: live });
    };
    let result: LabRunResult;
    try {
      result = await work({ signal: controller.signal, onLog });
    } catch (e) {
      const message = e instanceof Error ? e.message : errorText(e);
      result = { ok: false, output: message, durationMs: 0 };
    }
    if (runId !== currentRun) return null;
    set({
      isRunning: false,
      controller: null,
      output: result.output || live,
      lastRun: { runId, testId, testName, result },
    });
    return result;
  },

  cancelRun() {
    get().controller?.abort();
  },

  resetForLogout() {
    currentRun++;
    get().controller?.abort();
    set({ ...START });
  },
}));
