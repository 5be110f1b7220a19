// Shown while an answer has no text yet: three pulsing dots, and from 5 seconds on the time spent.
import { useEffect, useState } from "react";
import { useTranslate } from "@/shell/useTranslate";

/** The waited time as shown: nothing before 5 s, "59s" below a minute, "1:05" from then on. */
export function waitedText(seconds: number): string | null {
  if (seconds < 5) return null;
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export function GeneratingIndicator() {
  const { t } = useTranslate();
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, []);
  const waited = waitedText(seconds);
  return (
    <div role="status" aria-label={t("titleBar.generatingResponse")} className="flex items-center gap-1 py-1">
      {[0, 150, 300].map((delay) => (
        <span
          key={delay}
          className="h-1.5 w-1.5 animate-pulse rounded-full bg-varn-accent"
          style={{ animationDelay: `${delay}ms` }}
        />
      ))}
      {waited !== null && (
        <span className="ml-2 font-mono text-[10px] text-varn-light-muted dark:text-varn-dark-muted">{waited}</span>
      )}
    </div>
  );
}
