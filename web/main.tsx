import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { App } from "@/shell/App";
import { ErrorBoundary } from "@/shell/ErrorBoundary";
import { loadWebFonts } from "@/shell/webFonts";

loadWebFonts();

// No strict mode: the root's start-up effects run once per page.
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <ErrorBoundary>
      <BrowserRouter>
        <App />
      </BrowserRouter>
    </ErrorBoundary>,
  );
}
