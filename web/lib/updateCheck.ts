// Compares the program's version with the latest one the web API announces. Nothing is
// downloaded here: the banner opens the announced page in the system browser.
import { useCallback, useEffect, useState } from "react";
import { app, errorText, opener } from "./bridge";
import { httpRequest } from "./http";
import { isRecord, parseJson } from "./webRead";
import { getWebApiBase, useSettingsStore } from "@/store/settingsStore";

export interface UpdateInfo {
  version: string;
  publishedUtc: string;
  downloadUrl: string;
  releaseNotes?: unknown;
}

const CHECK_INTERVAL_MS = 1_800_000;

export async function fetchLatestVersion(): Promise<UpdateInfo | null> {
  try {
    const res = await httpRequest(getWebApiBase() + "/api/vhx/latest-version", {
      headers: { Accept: "application/json" },
    });
    if (res.status < 200 || res.status > 299) return null;
    const b = parseJson(res.body);
    if (!isRecord(b)) return null;
    if (typeof b.version !== "string" || b.version === "" || typeof b.downloadUrl !== "string" || b.downloadUrl === "")
      return null;
    const info: UpdateInfo = {
      version: b.version,
      publishedUtc: typeof b.publishedUtc === "string" ? b.publishedUtc : "",
      downloadUrl: b.downloadUrl,
    };
    if (b.releaseNotes !== undefined) info.releaseNotes = b.releaseNotes;
    return info;
  } catch {
    return null;
  }
}

/** True only when `latest` is a higher dotted version than `current`. */
export function isNewerVersion(current: string, latest: string): boolean {
  const parse = (v: string) => v.split(".").map((p) => (/^\d+$/.test(p.trim()) ? parseInt(p, 10) : NaN));
  const a = parse(current);
  const b = parse(latest);
  if (a.some(Number.isNaN) || b.some(Number.isNaN)) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (y !== x) return y > x;
  }
  return false;
}

/** The announced page of an update, when it is an https link (the only kind the banner opens). */
export function safeDownloadUrl(info: UpdateInfo | null): string | null {
  if (!info) return null;
  try {
    return new URL(info.downloadUrl).protocol === "https:" ? info.downloadUrl : null;
  } catch {
    return null;
  }
}

/**
 * Opens the announced download page in the system browser; the user installs the new package
 * from there. Only https links are opened. Answers whether one was opened.
 */
export async function openUpdateDownload(info: UpdateInfo | null): Promise<boolean> {
  const url = safeDownloadUrl(info);
  if (!url) {
    console.warn("[updateCheck] not opening a download link that is not https");
    return false;
  }
  try {
    await opener.openUrl(url);
    return true;
  } catch (e) {
    console.warn("[updateCheck] opening the download page failed:", errorText(e));
    return false;
  }
}

export interface UpdateCheck {
  currentVersion: string;
  latestInfo: UpdateInfo | null;
  showBanner: boolean;
  dismissSession(): void;
  skipVersion(): void;
}

export function useUpdateCheck(): UpdateCheck {
  const [currentVersion, setCurrentVersion] = useState("");
  const [latestInfo, setLatestInfo] = useState<UpdateInfo | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const skipped = useSettingsStore((s) => s.skippedUpdateVersion);

  useEffect(() => {
    let live = true;
    app.version().then(
      (v) => live && typeof v === "string" && setCurrentVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!currentVersion) return;
    let live = true;
    const check = async () => {
      const info = await fetchLatestVersion();
      if (!live || info === null) return;
      setLatestInfo(isNewerVersion(currentVersion, info.version) ? info : null);
    };
    void check();
    const timer = setInterval(() => void check(), CHECK_INTERVAL_MS);
    const onFocus = () => void check();
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [currentVersion]);

  const dismissSession = useCallback(() => setDismissed(true), []);
  const skipVersion = useCallback(() => {
    if (latestInfo) useSettingsStore.getState().setSkippedUpdateVersion(latestInfo.version);
  }, [latestInfo]);

  return {
    currentVersion,
    latestInfo,
    showBanner: latestInfo !== null && !dismissed && skipped !== latestInfo.version,
    dismissSession,
    skipVersion,
  };
}
