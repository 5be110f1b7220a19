// The recall log: answers in which the gateway brought back earlier context.
import { LogFrame, TimeCell } from "./LogFrame";
import { loadRecallLog, RECALL_CSV } from "./logData";

export function RecallLogView() {
  return (
    <LogFrame
      screen="RecallLogView"
      texts={{
        title: "logs.recall.viewTitle",
        intro: "logs.recall.intro",
        exportCsv: "logs.recall.exportCsv",
        empty: "logs.recall.empty",
      }}
      load={loadRecallLog}
      csv={RECALL_CSV}
      columns={[
        ["logs.recall.timestamp"],
        ["logs.recall.conversation"],
        ["logs.recall.recallCount", "right"],
        ["logs.recall.keywords"],
      ]}
    >
      {(r) => (
        <>
          <TimeCell ts={r.ts} />
          <td className="max-w-xs px-3 py-2">
            <div className="truncate font-medium">{r.conversationTitle}</div>
            <div className="truncate text-xs text-varn-light-muted dark:text-varn-dark-muted">{r.snippet || "—"}</div>
          </td>
          <td className="px-3 py-2 text-right font-mono text-varn-accent">{r.recallCount}</td>
          <td className="px-3 py-2">
            {r.keywords.length === 0 ? (
              "—"
            ) : (
              <div className="flex flex-wrap gap-1">
                {r.keywords.map((k, j) => (
                  <span key={j} className="rounded bg-varn-accent/10 px-1.5 py-0.5 font-mono text-xs text-varn-accent">
                    {k}
                  </span>
                ))}
              </div>
            )}
          </td>
        </>
      )}
    </LogFrame>
  );
}
