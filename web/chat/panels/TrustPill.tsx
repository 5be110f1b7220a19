// The trust pill under an answer and its verification panel. Every text in it comes from a
// gateway header and is drawn as text; only http and https sources become links, opened in the
// system browser.
import { useState } from "react";
import {
  CircleCheck,
  CircleX,
  Database,
  ExternalLink,
  File,
  Globe,
  Info,
  MessageSquare,
  Shield,
  TriangleAlert,
  X,
  type LucideIcon,
} from "lucide-react";
import type { QrvData } from "@/chat/records";
import { errorText, opener } from "@/lib/bridge";
import { useSettingsStore } from "@/store/settingsStore";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import {
  alignmentStatus,
  checkName,
  modelDisplayName,
  safeLinkUrl,
  trustBarWidth,
  trustLevel,
  type StatusIcon,
} from "./rules";
import { usePopoverPlacement } from "./usePopoverPlacement";

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const words = (v: unknown): string[] => (Array.isArray(v) ? v.filter((w): w is string => typeof w === "string") : []);

function StatusMark({ icon }: { icon: StatusIcon | "other" }) {
  switch (icon) {
    case "passed":
      return <CircleCheck size={12} className="shrink-0 text-varn-success" />;
    case "flagged":
      return <TriangleAlert size={12} className="shrink-0 text-varn-warning" />;
    case "failed":
      return <CircleX size={12} className="shrink-0 text-varn-danger" />;
    case "info":
      return <Info size={12} className="shrink-0 text-varn-light-muted dark:text-varn-dark-muted" />;
    case "other":
      return <CircleCheck size={12} className="shrink-0 text-varn-light-muted dark:text-varn-dark-muted" />;
  }
}

const SOURCE_ICON: Record<string, { icon: LucideIcon; className?: string }> = {
  recall: { icon: MessageSquare },
  pinned_fact: { icon: Database, className: "text-varn-success" },
  web: { icon: Globe },
  citation: { icon: Globe },
  document: { icon: File },
};

const SOURCE_TEXT: Record<string, TranslationKey> = {
  recall: "qrv.sourceRecall",
  pinned_fact: "qrv.sourcePinnedFact",
  citation: "qrv.sourceCitation",
  web: "qrv.sourceWeb",
  document: "qrv.sourceDocument",
};

/** Opens an http or https address in the system browser; anything else never reaches here. */
export function openExternal(url: string): void {
  opener.openUrl(url).catch((e) => console.warn("[TrustPanel] opening a source failed:", errorText(e)));
}

function SourceLine({ source }: { source: Record<string, unknown> }) {
  const { t } = useTranslate();
  const type = text(source.type);
  const kind = Object.hasOwn(SOURCE_ICON, type) ? SOURCE_ICON[type] : { icon: ExternalLink };
  const Icon = kind.icon;
  const icon = <Icon size={12} className={`shrink-0 ${kind.className ?? ""}`} />;
  const url = text(source.url);
  if (url !== "") {
    const href = safeLinkUrl(url);
    const label = text(source.title) || url;
    if (href === null)
      return (
        <li className="flex items-center gap-1" data-testid="trust-source">
          {icon}
          <span>{label}</span>
        </li>
      );
    return (
      <li className="flex items-center gap-1" data-testid="trust-source">
        {icon}
        <a
          href={href}
          rel="noopener noreferrer"
          target="_blank"
          className="text-varn-accent underline"
          onClick={(e) => {
            e.preventDefault();
            openExternal(href);
          }}
        >
          {label}
        </a>
      </li>
    );
  }
  let line: string;
  if (type === "recall" && source.turn !== undefined && source.turn !== null)
    line = `${t("qrv.sourceRecall")} ${text(source.turn)}`;
  else if (type === "pinned_fact")
    line = `${t("qrv.sourcePinnedFact")}: ${text(source.category)} ${text(source.value)}`;
  else line = t(Object.hasOwn(SOURCE_TEXT, type) ? SOURCE_TEXT[type] : "qrv.sources");
  const kw = words(source.keywords);
  if (kw.length > 0) line += ` (${kw.join(", ")})`;
  return (
    <li className="flex items-center gap-1" data-testid="trust-source">
      {icon}
      <span>{line}</span>
    </li>
  );
}

interface Props {
  qrvData: QrvData;
  modelUsed?: string;
  recallCount: number;
  recallKeywords?: string[];
}

export function TrustPanel({
  qrvData: q,
  modelUsed,
  recallCount,
  recallKeywords = [],
  onClose,
}: Props & { onClose(): void }) {
  const { t } = useTranslate();
  const confidence = typeof q.confidence === "number" ? q.confidence : 0;
  const level = trustLevel(confidence);
  const status = alignmentStatus(q);
  const checks = q.alignmentChecks ?? [];
  const sources = (q.sources ?? []).filter((s): s is Record<string, unknown> => typeof s === "object" && s !== null);
  const answerFrom = q.source || modelUsed;
  const steps = words(q.processSteps);
  const label = "text-[10px] font-semibold uppercase text-varn-light-muted dark:text-varn-dark-muted";

  let dataFrom: React.ReactNode;
  if (q.dataSource) {
    const training = q.dataSource === "training-data";
    const fallback: TranslationKey = training
      ? "qrv.modelKnowledge"
      : q.dataSource === "orvek-memory"
        ? "qrv.orvekMemory"
        : "qrv.dataMixed";
    const b = q.dataSourceBreakdown;
    dataFrom = (
      <>
        <div className="flex items-center gap-1">
          {training ? (
            <Info size={12} className="text-varn-light-muted dark:text-varn-dark-muted" />
          ) : (
            <MessageSquare size={12} className="text-varn-accent" />
          )}
          <span>{q.dataSourceLabel || t(fallback)}</span>
        </div>
        {b && (
          <div className="font-mono text-[10px]">
            {`ORVEK ${text(b.orvek_pct)}% / ${t("qrv.training")} ${text(b.training_pct)}%`}
          </div>
        )}
        {recallKeywords.length > 0 && !training && <div>{`${t("qrv.matchedOn")}: ${recallKeywords.join(", ")}`}</div>}
      </>
    );
  } else if (sources.length > 0) {
    dataFrom = (
      <>
        <ul className="space-y-0.5">
          {sources.map((s, i) => (
            <SourceLine key={i} source={s} />
          ))}
        </ul>
        {q.sourcesStatus === "validated" && (
          <div className="flex items-center gap-1 text-varn-success">
            <CircleCheck size={12} />
            {t("qrv.sourcesValidated")}
          </div>
        )}
      </>
    );
  } else if (recallCount > 0) {
    dataFrom = (
      <>
        <div className="flex items-center gap-1">
          <MessageSquare size={12} className="text-varn-accent" />
          {`${t("qrv.orvekMemory")} (${recallCount})`}
        </div>
        {recallKeywords.length > 0 && <div>{`${t("qrv.matchedOn")}: ${recallKeywords.join(", ")}`}</div>}
      </>
    );
  } else {
    dataFrom = (
      <div className="flex items-center gap-1">
        <Info size={12} className="text-varn-light-muted dark:text-varn-dark-muted" />
        {t("qrv.modelKnowledge")}
      </div>
    );
  }

  return (
    <div data-testid="trust-panel" className="text-[11px]">
      <div className="flex items-center gap-1 border-b border-varn-light-border px-3 py-2 font-semibold dark:border-varn-dark-border">
        <Shield size={13} style={{ color: level.colour }} />
        <span className="flex-1">{t("qrv.title")}</span>
        <button type="button" aria-label={t("qrv.close")} onClick={onClose}>
          <X size={13} />
        </button>
      </div>
      <div className="max-h-72 space-y-2 overflow-y-auto px-3 py-2">
        {answerFrom && (
          <div>
            <div className={label}>{t("qrv.answerFrom")}</div>
            <div data-testid="trust-answer-from">{modelDisplayName(answerFrom)}</div>
          </div>
        )}
        <div>
          <div className="flex justify-between">
            <span className={label}>{t("qrv.confidence")}</span>
            <span style={{ color: level.colour }}>{`${confidence}% — ${t(level.key)}`}</span>
          </div>
          <div className="mt-1 h-1 rounded bg-varn-light-border dark:bg-varn-dark-border">
            <div
              data-testid="trust-bar"
              className="h-full rounded"
              style={{ width: `${trustBarWidth(confidence)}%`, backgroundColor: level.colour }}
            />
          </div>
        </div>
        <div>
          <div className={label}>{t("qrv.alignment")}</div>
          <div className="flex items-center gap-1" data-testid="trust-status">
            <StatusMark icon={status.icon} />
            {t(status.key)}
          </div>
          {checks.length > 0 && (
            <ul className="ml-3">
              {checks.map((c, i) => {
                const st =
                  c.status === "passed" || c.status === "flagged" || c.status === "failed" ? c.status : "other";
                return (
                  <li key={i} className="flex items-center gap-1" data-testid="trust-check">
                    <StatusMark icon={st} />
                    <span>{checkName(text(c.name), t)}</span>
                    {typeof c.value === "number" && <span className="font-mono">{(c.value * 100).toFixed(0)}%</span>}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        <div>
          <div className={label}>{t("qrv.dataFrom")}</div>
          {dataFrom}
        </div>
        {steps.length > 0 && (
          <div>
            <div className={label}>{t("qrv.process")}</div>
            <ul>
              {steps.map((s, i) => (
                <li key={i} className="flex items-center gap-1">
                  <CircleCheck size={12} className="text-varn-success" />
                  {s.replaceAll("_", " ")}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
      <div className="flex justify-between border-t border-varn-light-border px-3 py-1.5 dark:border-varn-dark-border">
        <span className="text-varn-light-muted dark:text-varn-dark-muted">{t("qrv.poweredBy")}</span>
        <button type="button" className="text-varn-accent hover:underline" onClick={onClose}>
          {t("qrv.close")}
        </button>
      </div>
    </div>
  );
}

export function TrustPill(props: Props) {
  const { t } = useTranslate();
  const demoMode = useSettingsStore((s) => s.demoMode);
  const [open, setOpen] = useState(demoMode);
  const confidence = typeof props.qrvData.confidence === "number" ? props.qrvData.confidence : 0;
  const level = trustLevel(confidence);
  const panel = <TrustPanel {...props} onClose={() => setOpen(false)} />;
  // the demo shows the panel in the flow, under the pill, with nothing to place
  const { setAnchor, setPanel, style, side } = usePopoverPlacement(open && !demoMode);
  return (
    <div ref={setAnchor} className={demoMode ? "w-full" : "relative inline-block"}>
      <button
        type="button"
        data-testid="trust-pill"
        title={t("qrv.clickForDetails")}
        onClick={() => setOpen((o) => !o)}
        className="rounded-full px-2 py-0.5 text-[11px] font-medium"
        style={{ backgroundColor: level.colour + "20", color: level.colour }}
      >
        🔒 {t(level.key)}
      </button>
      {open &&
        (demoMode ? (
          <div className="mt-1 w-full rounded-md border border-varn-light-border bg-varn-light-bg dark:border-varn-dark-border dark:bg-varn-dark-surface">
            {panel}
          </div>
        ) : (
          <div
            ref={setPanel}
            data-vhx-popover={side}
            style={style}
            className="absolute left-0 z-30 w-80 rounded-md border border-varn-light-border bg-varn-light-bg shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
          >
            {panel}
          </div>
        ))}
    </div>
  );
}
