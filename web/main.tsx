import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { App } from "@/shell/App";
import { ErrorBoundary } from "@/shell/ErrorBoundary";
import { loadWebFonts } from "@/shell/webFonts";

loadWebFonts();

// No strict mode: the root's start-up effects run once per page. The first render (the splash)
// and its effects run here, while the module runs, rather than in a task after the document's
// load, so the start-up sequence begins that much sooner. A navigation renders at once rather
// than as a transition (no screen suspends), so the root's move from the page's entry path to its
// first screen lands in the same render as the end of the splash.
const root = document.getElementById("root");
if (root) {
  const page = createRoot(root);
  flushSync(() =>
    page.render(
      <ErrorBoundary>
        <BrowserRouter useTransitions={false}>
          <App />
        </BrowserRouter>
      </ErrorBoundary>,
    ),
  );
}
