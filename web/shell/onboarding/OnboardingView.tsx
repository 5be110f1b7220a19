// The sign-in screen: starts the browser sign-in, brings the window back when the browser hands
// the callback over, records the signed-in identity in the local database and moves on. It keeps
// a sign-in trace (time-stamped step lines, stored across restarts) so that a failed sign-in can
// be diagnosed on the user's machine. No token, key or password ever reaches the trace.
import { ExternalLink } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import {
  cancelLogin,
  clearStoredTokens,
  fetchProfile,
  fetchVarnKey,
  getIdTokenClaims,
  login,
  startSilentRenewTimer,
} from "@/lib/authService";
import { appWindow, errorText } from "@/lib/bridge";
import { getDb } from "@/lib/db";
import { openTolmarUrl, TOLMAR_PATHS } from "@/lib/urls";
import { UpdateBanner } from "@/shell/banners/UpdateBanner";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { useKnowledgeStore } from "@/store/knowledgeStore";
import { useSettingsStore } from "@/store/settingsStore";
import { hydrateSecretsFromKeychain } from "@/lib/settingsSecrets";
import { StartStrip } from "./StartStrip";

export type SignInPhase = "idle" | "opening" | "awaiting" | "error";

export const TRACE_KEY = "vhx_signin_trace";
const TRACE_LIMIT = 40;
const BACKGROUND_LIMIT_MS = 10_000;

function readTrace(): string[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(TRACE_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((l): l is string => typeof l === "string").slice(-TRACE_LIMIT) : [];
  } catch {
    return [];
  }
}

function storeTrace(lines: string[]): void {
  try {
    localStorage.setItem(TRACE_KEY, JSON.stringify(lines));
  } catch {
    // a full or unavailable storage keeps the trace in memory only
  }
}

/** The error text for a failed sign-in's message; first match wins. */
export function signInErrorKey(message: string): TranslationKey {
  const m = message.toLowerCase();
  if (m.includes("timed out")) return "onboarding.errorTimeout";
  if (m.includes("state mismatch")) return "onboarding.errorState";
  if (m.includes("network") || m.includes("fetch") || m.includes("request failed")) return "onboarding.errorNetwork";
  return "onboarding.error";
}

/** Un-minimises the window (a failure there is ignored) and gives it the focus; never throws. */
export async function focusVhxWindow(): Promise<void> {
  try {
    try {
      await appWindow.unminimize();
    } catch {
      // a window that is not minimised, or cannot be: the focus below still helps
    }
    await appWindow.setFocus();
  } catch (e) {
    console.warn("[onboarding] focus VHX window failed:", errorText(e));
  }
}

/** Writes the lines to the clipboard; a failure is ignored. */
function copyLines(lines: string[]): void {
  try {
    void navigator.clipboard.writeText(lines.join("\n")).catch(() => undefined);
  } catch {
    // no clipboard in this view
  }
}

/** Settles with the work's value, or with null when the time runs out first. */
function withinLimit<T>(work: Promise<T>, ms: number): Promise<T | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

// After the sign-in (audited where its tokens were stored): reload the stores, fetch the gateway key
// and the preferred language.
// Started together and never awaited by the screen.
function startBackgroundTasks(languageAtSignIn: string): void {
  void Promise.all([useChatStore.getState().loadFromDb(), useKnowledgeStore.getState().loadDocuments()]).catch((e) =>
    console.error("[onboarding] store reload failed:", errorText(e)),
  );
  void withinLimit(fetchVarnKey(), BACKGROUND_LIMIT_MS).then(
    (key) => {
      if (key) useSettingsStore.getState().setVarnApiKey(key);
      else console.warn("[onboarding] No VARN key returned within 10s — user must set manually");
    },
    (e) => console.warn("[onboarding] fetchVarnKey failed:", errorText(e)),
  );
  void withinLimit(fetchProfile(), BACKGROUND_LIMIT_MS).then(
    (profile) => {
      const lang = profile?.preferredLanguage;
      if ((lang === "en" || lang === "nb") && lang !== languageAtSignIn) useSettingsStore.getState().setLanguage(lang);
    },
    (e) => console.warn("[onboarding] preferredLanguage fetch failed:", errorText(e)),
  );
}

export function OnboardingView() {
  const { t } = useTranslate();
  const navigate = useNavigate();
  const isConnected = useSettingsStore((s) => s.isConnectedToTolmar);
  const welcomeCompleted = useSettingsStore((s) => s.welcomeCompleted);
  const [phase, setPhase] = useState<SignInPhase>("idle");
  const [errorKey, setErrorKey] = useState<TranslationKey | null>(null);
  const [trace, setTrace] = useState<string[]>(readTrace);
  const [traceOpen, setTraceOpen] = useState(false);
  const traceRef = useRef(trace);
  const signingInRef = useRef(false);
  // each attempt's number; an attempt that is no longer the newest changes nothing on the screen
  const attemptRef = useRef(0);
  const cancelledRef = useRef(0);

  const addTrace = useCallback((text: string) => {
    const line = `[${new Date().toISOString().slice(11, 23)}] ${text}`;
    console.warn("[signin-trace]", line);
    const next = [...traceRef.current, line].slice(-TRACE_LIMIT);
    traceRef.current = next;
    storeTrace(next);
    setTrace(next);
  }, []);

  const clearTrace = useCallback(() => {
    traceRef.current = [];
    try {
      localStorage.removeItem(TRACE_KEY);
    } catch {
      // nothing stored either
    }
    setTrace([]);
  }, []);

  useEffect(() => {
    addTrace(`OnboardingView mounted (isConnectedToTolmar=${useSettingsStore.getState().isConnectedToTolmar})`);
    return () => addTrace("OnboardingView unmounting");
  }, [addTrace]);

  useEffect(() => {
    if (!isConnected) return;
    const target = welcomeCompleted ? "/chat" : "/welcome";
    addTrace(`useEffect navigate ${target} (isConnectedToTolmar=true, welcomeCompleted=${welcomeCompleted})`);
    void navigate(target, { replace: true });
  }, [isConnected, welcomeCompleted, navigate, addTrace]);

  const finishOnboarding = useCallback(() => {
    startSilentRenewTimer();
    void navigate(useSettingsStore.getState().welcomeCompleted ? "/chat" : "/welcome", { replace: true });
  }, [navigate]);

  const handleSignIn = useCallback(async () => {
    if (signingInRef.current) return;
    signingInRef.current = true;
    const id = ++attemptRef.current;
    const current = () => attemptRef.current === id;
    // a superseded attempt's lines stay out of the newer attempt's trace
    const step = (text: string) => (current() ? addTrace(text) : console.warn("[signin-trace] (superseded)", text));
    setErrorKey(null);
    setPhase("opening");
    for (const key of ["vhx_oidc_state", "vhx_oidc_code_verifier"]) {
      try {
        sessionStorage.removeItem(key);
      } catch {
        // nothing to remove
      }
    }
    step("handleSignIn START — clearing previous trace");
    clearTrace();
    step("handleSignIn START — phase=opening");
    setPhase("awaiting");
    step("phase=awaiting → calling login()");
    try {
      await login();
      step("login() resolved — tokens persisted to keychain");
      if (!current()) return;
      await focusVhxWindow();
      step("focusVhxWindow done");
      const claims = await getIdTokenClaims();
      const sub = typeof claims?.sub === "string" ? claims.sub : "";
      step("getIdTokenClaims done — sub=" + (sub ? sub.slice(0, 12) : "NULL"));
      if (!current()) return;
      if (!sub) {
        step("ABORT: id_token missing sub claim");
        setPhase("error");
        setErrorKey("onboarding.error");
        console.error("[onboarding] id_token missing sub claim — aborting sign-in");
        // tokens without an owner must not sign the next start in
        await clearStoredTokens();
        return;
      }
      const email =
        typeof claims?.email === "string" && claims.email
          ? claims.email
          : typeof claims?.preferred_username === "string"
            ? claims.preferred_username
            : "";

      step("writing USER_ID/USER_EMAIL to SQLite");
      try {
        const db = await getDb();
        await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", ["USER_ID", sub]);
        await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", ["USER_EMAIL", email]);
        const rows = await db.select<{ value: unknown }>("SELECT value FROM settings WHERE key = 'USER_ID'");
        const readBack = rows.length > 0 && rows[0].value != null ? String(rows[0].value) : "";
        if (readBack !== sub)
          throw new Error(`USER_ID write verification failed (wrote "${sub}", read back "${readBack}")`);
      } catch (e) {
        step("ABORT: SQLite write failed — " + errorText(e));
        console.error("[onboarding] SQLite identity write failed:", errorText(e));
        if (current()) {
          setPhase("error");
          setErrorKey("onboarding.errorDbWrite");
        }
        return;
      }
      step("SQLite USER_ID/USER_EMAIL written + verified");
      if (!current()) return;

      const store = useSettingsStore.getState();
      const languageAtSignIn = store.language;
      store.setConnectedToTolmar(true);
      step("setConnectedToTolmar(true) called");
      if (email) store.setUserEmail(email);
      try {
        await hydrateSecretsFromKeychain();
        step("hydrateSecretsFromKeychain completed");
      } catch (e) {
        console.warn("[onboarding] hydrateSecretsFromKeychain failed:", errorText(e));
      }
      finishOnboarding();
      step("finishOnboarding() returned — navigate(/chat) fired");
      startBackgroundTasks(languageAtSignIn);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      step("CATCH: " + message.slice(0, 120));
      console.error("[onboarding] Sign-in failed:", message);
      if (!current()) return;
      if (cancelledRef.current === id) {
        setPhase("idle");
        setErrorKey(null);
      } else {
        setPhase("error");
        setErrorKey(signInErrorKey(message));
      }
    } finally {
      step("handleSignIn FINALLY (signingInRef = false)");
      if (current()) signingInRef.current = false;
    }
  }, [addTrace, clearTrace, finishOnboarding]);

  const handleCancel = useCallback(() => {
    cancelledRef.current = attemptRef.current;
    try {
      cancelLogin();
    } catch (e) {
      console.warn("[onboarding] cancelLogin failed:", errorText(e));
    }
    // cleared at once: a new sign-in may start while the cancelled one unwinds
    signingInRef.current = false;
    setPhase("idle");
    setErrorKey(null);
  }, []);

  const busy = phase === "opening" || phase === "awaiting";
  const ctaLabel =
    phase === "opening"
      ? t("onboarding.signingIn")
      : phase === "awaiting"
        ? t("onboarding.awaitingCallback")
        : t("onboarding.cta");

  return (
    <div
      data-vhx-screen="OnboardingView"
      className="flex h-screen flex-col bg-varn-light-bg text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text"
    >
      <StartStrip windowButtons />
      <UpdateBanner />
      <div className="custom-scrollbar flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[28rem] flex-col items-center px-6 py-10 text-center">
          <div
            className="mb-6 flex h-16 w-16 items-center justify-center rounded-2xl bg-varn-accent text-3xl font-bold text-white shadow-lg"
            aria-hidden
          >
            V
          </div>
          <h1 className="mb-2 text-2xl font-semibold">{t("onboarding.title")}</h1>
          <p className="mb-8 text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("onboarding.subtitle")}</p>
          <button
            type="button"
            disabled={busy}
            onClick={() => void handleSignIn()}
            className="w-full rounded-lg bg-varn-accent px-4 py-3 font-semibold text-white hover:bg-varn-accent2 disabled:cursor-wait disabled:opacity-70"
          >
            {ctaLabel}
          </button>
          {phase === "awaiting" && (
            <p className="mt-3 text-xs text-varn-light-muted dark:text-varn-dark-muted">
              {t("onboarding.browserHint")}
            </p>
          )}
          {busy && (
            <button type="button" onClick={handleCancel} className="mt-2 text-xs text-varn-accent underline">
              {t("onboarding.cancel")}
            </button>
          )}
          {phase === "error" && errorKey && (
            <p role="alert" className="mt-3 text-sm text-varn-danger">
              {t(errorKey)}
            </p>
          )}
          <p className="mt-10 mb-2 text-sm text-varn-light-muted dark:text-varn-dark-muted">
            {t("onboarding.noAccount")}
          </p>
          <button
            type="button"
            onClick={() => void openTolmarUrl(TOLMAR_PATHS.register)}
            className="flex w-full items-center justify-center gap-2 rounded-lg border border-varn-light-border px-4 py-2 text-sm hover:border-varn-accent hover:text-varn-accent dark:border-varn-dark-border"
          >
            {t("onboarding.createAccount")}
            <ExternalLink className="h-3.5 w-3.5" aria-hidden />
          </button>
          <p className="mt-8 text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("common.copyright")}</p>

          {trace.length > 0 && (
            <div className="mt-6 w-full text-left">
              <button
                type="button"
                aria-expanded={traceOpen}
                onClick={() => setTraceOpen((o) => !o)}
                className="text-[10px] tracking-wide text-varn-light-muted uppercase hover:text-varn-accent dark:text-varn-dark-muted"
              >
                {(traceOpen ? "skjul" : "vis") + " signin-trace (" + trace.length + ")"}
              </button>
              {traceOpen && (
                <div className="mt-2">
                  <pre
                    data-vhx-trace
                    className="custom-scrollbar max-h-64 overflow-y-auto rounded-md border border-varn-light-border bg-varn-light-surface p-2 font-mono text-[10px] break-all whitespace-pre-wrap dark:border-varn-dark-border dark:bg-varn-dark-surface"
                  >
                    {trace.join("\n")}
                  </pre>
                  <div className="mt-1 flex gap-2">
                    <button
                      type="button"
                      onClick={() => copyLines(trace)}
                      className="rounded border border-varn-light-border px-2 py-0.5 text-xs dark:border-varn-dark-border"
                    >
                      Kopier
                    </button>
                    <button
                      type="button"
                      onClick={clearTrace}
                      className="rounded border border-varn-light-border px-2 py-0.5 text-xs dark:border-varn-dark-border"
                    >
                      Tøm
                    </button>
                  </div>
                </div>
              )}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
