// The strip that announces a newer program version, on the main layout and on the sign-in screen.
import { Download, X } from "lucide-react";
import { openTolmarUrl } from "@/lib/urls";
import { safeDownloadUrl, useUpdateCheck } from "@/lib/updateCheck";
import { useTranslate } from "@/shell/useTranslate";

/** The first line of the notes that is no heading, without its bullet; empty when there is none. */
export function firstReleaseNoteLine(notes: string): string {
  for (const raw of notes.split("\n")) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    return line.replace(/^[-*]\s*/, "");
  }
  return "";
}

export function UpdateBanner() {
  const { t } = useTranslate();
  const { latestInfo, showBanner, dismissSession, skipVersion } = useUpdateCheck();
  if (!showBanner || !latestInfo) return null;
  const notes = typeof latestInfo.releaseNotes === "string" ? latestInfo.releaseNotes : "";
  // only an https page is offered: anything else gets no download button
  const downloadUrl = safeDownloadUrl(latestInfo);
  return (
    <div
      role="status"
      data-vhx-banner="update"
      className="flex items-center gap-3 border-b border-varn-accent/30 bg-varn-accent/10 px-4 py-2 text-sm"
    >
      <Download className="h-4 w-4 shrink-0 text-varn-accent" aria-hidden />
      <div className="min-w-0 flex-1 truncate">
        <span className="font-semibold text-varn-accent">
          {t("updates.bannerTitle").replace("{version}", latestInfo.version)}
        </span>
        {notes !== "" && (
          <span className="ml-2 text-xs text-varn-light-muted dark:text-varn-dark-muted">
            — {firstReleaseNoteLine(notes)}
          </span>
        )}
      </div>
      {downloadUrl && (
        <button
          type="button"
          onClick={() => void openTolmarUrl(downloadUrl)}
          className="rounded-md bg-varn-accent px-3 py-1 text-xs font-semibold text-white hover:bg-varn-accent2"
        >
          {t("updates.downloadButton")}
        </button>
      )}
      <button
        type="button"
        onClick={skipVersion}
        title={t("updates.skipVersionTooltip")}
        className="rounded-md px-2 py-1 text-xs text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
      >
        {t("updates.skipVersion")}
      </button>
      <button
        type="button"
        onClick={dismissSession}
        aria-label={t("updates.dismissLabel")}
        title={t("updates.dismissTooltip")}
        className="rounded p-1 text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
      >
        <X className="h-4 w-4" aria-hidden />
      </button>
    </div>
  );
}
