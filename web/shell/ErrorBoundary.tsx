// Catches what throws while the router, the root or any screen renders, and shows the error
// screen in the saved language, straight from the dictionary (the stores may be what failed).
import { Component, type ErrorInfo, type ReactNode } from "react";
import { DICTIONARY } from "./i18n/dictionary";
import { readStoredLanguage } from "./readStoredLanguage";

interface Props {
  children?: ReactNode;
}

interface State {
  hasError: boolean;
  error: unknown;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ErrorBoundary]", error, info.componentStack);
  }

  reset = (): void => {
    this.setState({ hasError: false, error: null });
  };

  reload = (): void => {
    window.location.reload();
  };

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    const texts = DICTIONARY[readStoredLanguage()].menu;
    return (
      <div
        role="alert"
        className="flex h-screen w-screen flex-col items-center justify-center gap-4 bg-varn-light-bg p-8 text-center text-varn-light-text dark:bg-varn-dark-bg dark:text-varn-dark-text"
      >
        <div className="text-5xl" aria-hidden="true">
          ⚠️
        </div>
        <h1 className="text-xl font-semibold">{texts.errorTitle}</h1>
        <p className="max-w-lg text-sm text-varn-light-muted dark:text-varn-dark-muted">{texts.errorBody}</p>
        <pre className="custom-scrollbar max-h-40 w-full max-w-2xl overflow-auto rounded border border-varn-light-border bg-varn-light-surface p-3 text-left font-mono text-xs whitespace-pre-wrap dark:border-varn-dark-border dark:bg-varn-dark-surface">
          {messageOf(this.state.error)}
        </pre>
        <div className="flex gap-3">
          <button
            type="button"
            onClick={this.reset}
            className="rounded bg-varn-accent px-4 py-2 text-sm font-medium text-white hover:bg-varn-accent2"
          >
            {texts.errorTryAgain}
          </button>
          <button
            type="button"
            onClick={this.reload}
            className="rounded border border-varn-light-border px-4 py-2 text-sm dark:border-varn-dark-border"
          >
            {texts.errorReload}
          </button>
        </div>
      </div>
    );
  }
}
