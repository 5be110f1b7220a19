// The administrators' debug card of the profile: the auth probe, the mirror-debug dump, the sync
// diagnostics and the reset of the local test data.
import { useState } from "react";
import { Bug } from "lucide-react";
import { probeProfileEndpoint, probeVarnKeyEndpoint, type ProfileProbe, type VarnKeyProbe } from "@/lib/authService";
import { dialog, errorText } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";
import { button, card, muted } from "../ui";
import {
  REPORT_FILE_NAME,
  SYNC_BUTTON_LABEL,
  authProbeText,
  buildMirrorDump,
  buildSyncDiagnosticsReport,
  runSyncDiagnostics,
  saveReport,
  type SyncDiagnostics,
} from "./diagnostics";

const mono = "whitespace-pre-wrap break-words rounded bg-varn-light-surface p-2 font-mono text-xs dark:bg-varn-dark-bg";

const copy = (text: string) => {
  navigator.clipboard.writeText(text).catch(() => undefined);
};

function ProbeBox(props: { title: string; lines: [string, string, boolean?][] }) {
  return (
    <div className={mono}>
      <div className="text-varn-accent">{props.title}</div>
      {props.lines.map(([k, v, danger], i) => (
        <div key={i} className={danger ? "text-varn-danger" : ""}>
          {k}
          {v}
        </div>
      ))}
    </div>
  );
}

function AuthProbe() {
  const { t } = useTranslate();
  const [running, setRunning] = useState(false);
  const [key, setKey] = useState<VarnKeyProbe | null>(null);
  const [me, setMe] = useState<ProfileProbe | null>(null);
  const run = async () => {
    setRunning(true);
    try {
      const [k, p] = await Promise.all([probeVarnKeyEndpoint(), probeProfileEndpoint()]);
      setKey(k);
      setMe(p);
    } catch (e) {
      console.error("[debug] probe failed:", errorText(e));
    }
    setRunning(false);
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-2">
        <button type="button" className={button} disabled={running} onClick={() => void run()}>
          {running ? t("profile.debugRunning") : t("profile.debugRunProbe")}
        </button>
        {(key || me) && (
          <button type="button" className={button} onClick={() => copy(authProbeText(key, me))}>
            {t("profile.debugCopyResult")}
          </button>
        )}
      </div>
      {key && (
        <ProbeBox
          title="VARN-key endpoint"
          lines={[
            ["URL: ", key.url],
            ["Token: ", key.hasToken ? "present" : "MISSING"],
            ["Status: ", String(key.status)],
            ...(key.error ? ([["Error: ", key.error, true]] as [string, string, boolean][]) : []),
            ["Parsed: ", key.parsedVarnKeyPrefix ?? "(none)"],
            ["Body: ", key.bodyPreview || "(empty)"],
          ]}
        />
      )}
      {me && (
        <ProbeBox
          title="/api/me endpoint"
          lines={[
            ["URL: ", me.url],
            ["Token: ", me.hasToken ? "present" : "MISSING"],
            ["Status: ", String(me.status)],
            ...(me.error ? ([["Error: ", me.error, true]] as [string, string, boolean][]) : []),
            ["Keys: ", me.topLevelKeys.length ? me.topLevelKeys.join(", ") : "(none)"],
            ["AgentId: ", '"' + me.agentIdFound + '"'],
            ["AgentCode: ", '"' + me.agentCodeFound + '"'],
            ["Body: ", me.bodyPreview || "(empty)"],
          ]}
        />
      )}
    </div>
  );
}

function MirrorDebug() {
  const { t } = useTranslate();
  const [running, setRunning] = useState(false);
  const [dump, setDump] = useState("");
  const run = async () => {
    setRunning(true);
    setDump("");
    try {
      setDump(await buildMirrorDump());
    } catch (e) {
      setDump("Feil: " + errorText(e));
    }
    setRunning(false);
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-2">
        <button type="button" className={button} disabled={running} onClick={() => void run()}>
          {running ? t("profile.mirrorDebug.fetching") : t("profile.mirrorDebug.run")}
        </button>
        {dump && (
          <button type="button" className={button} onClick={() => copy(dump)}>
            {t("profile.debugCopyResult")}
          </button>
        )}
      </div>
      {dump && <pre className={mono}>{dump}</pre>}
    </div>
  );
}

function SyncDiagnosticsTool() {
  const [running, setRunning] = useState(false);
  const [diag, setDiag] = useState<SyncDiagnostics | null>(null);
  const [report, setReport] = useState("");
  const run = async () => {
    setRunning(true);
    setReport("");
    setDiag(null);
    try {
      const d = await runSyncDiagnostics();
      setDiag(d);
      setReport(buildSyncDiagnosticsReport(d));
    } catch (e) {
      setReport("Diagnose feilet: " + errorText(e));
    }
    setRunning(false);
  };
  const save = () =>
    void saveReport(report, () =>
      dialog.save({ defaultPath: REPORT_FILE_NAME, filters: [{ name: "Markdown", extensions: ["md"] }] }),
    );
  const s = diag?.summary;
  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          className={button + " border-varn-warning text-varn-warning"}
          disabled={running}
          onClick={() => void run()}
        >
          {running ? "Prober…" : SYNC_BUTTON_LABEL}
        </button>
        {report && (
          <>
            <button type="button" className={button} onClick={() => copy(report)}>
              Kopier
            </button>
            <button type="button" className={button} onClick={save}>
              Lagre som .md
            </button>
          </>
        )}
        <span className={"text-xs " + muted}>Probe alle KQ1-endepunkter med nåværende Bearer-token.</span>
      </div>
      {diag && s && (
        <div className="flex flex-wrap gap-3 text-xs" data-testid="sync-figures">
          <span className="font-mono">{diag.hasToken ? "Token: " + diag.tokenLength + " tegn" : "Token: MANGLER"}</span>
          <span className="text-varn-success">{s.ok} OK</span>
          {s.unauthorized > 0 && <span className="text-varn-danger">{s.unauthorized} × 401</span>}
          {s.notFound > 0 && <span className="text-varn-warning">{s.notFound} × 404</span>}
          {s.serverError > 0 && <span className="text-varn-danger">{s.serverError} × 5xx</span>}
          {s.networkError > 0 && <span className="text-varn-danger">{s.networkError} × nett</span>}
        </div>
      )}
      {report && <pre className={mono + " max-h-[24rem] overflow-y-auto"}>{report}</pre>}
    </div>
  );
}

export function DebugCard(props: { wiping: boolean; wipeStatus: string; onWipe(): void }) {
  const { t } = useTranslate();
  const [open, setOpen] = useState(false);
  const rule = <hr className="border-varn-light-border dark:border-varn-dark-border" />;
  return (
    <section className={card}>
      <button type="button" className="flex items-center gap-2 font-semibold" onClick={() => setOpen(!open)}>
        <Bug size={16} aria-hidden />
        {t("profile.debugTitle")} ({open ? t("profile.debugHide") : t("profile.debugShow")})
      </button>
      {open && (
        <div className="mt-3 flex flex-col gap-4">
          <AuthProbe />
          {rule}
          <MirrorDebug />
          {rule}
          <SyncDiagnosticsTool />
          {rule}
          <div className="flex flex-col gap-2">
            <div className="flex flex-wrap items-center gap-3">
              <button
                type="button"
                className={button + " border-varn-danger text-varn-danger"}
                disabled={props.wiping}
                onClick={props.onWipe}
              >
                {props.wiping ? t("profile.wipe.statusDeleting") : t("profile.wipe.buttonLabel")}
              </button>
              <span className={"text-xs " + muted}>{t("profile.wipe.helperText")}</span>
            </div>
            {props.wipeStatus && (
              <div className={mono} data-testid="wipe-status">
                {props.wipeStatus}
              </div>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
