// The web fonts come from a font host that may be slow or out of reach (a firewall that accepts
// connections and never answers). Their stylesheet is added only once the page has loaded, and
// for print media until it has arrived (a sheet for another medium holds up no rendering), so
// neither the first paint nor the page's load waits for it: the local fallback fonts show at
// once, and the stylesheet's swap display puts the web fonts in when they arrive.
import build from "../../native/config/build.json";

export const WEB_FONTS_STYLESHEET =
  `${build.fontStylesheetOrigin}/css2?family=Inter:wght@300;400;500;600;700` +
  "&family=JetBrains+Mono:wght@400;500&display=swap";

export function loadWebFonts(doc: Document = document): void {
  const add = () => {
    if (doc.querySelector("link[data-vhx-web-fonts]")) return;
    const link = doc.createElement("link");
    link.rel = "stylesheet";
    link.media = "print";
    link.href = WEB_FONTS_STYLESHEET;
    link.dataset.vhxWebFonts = "";
    link.addEventListener("load", () => (link.media = "all"), { once: true });
    doc.head.append(link);
  };
  if (doc.readyState === "complete") add();
  else doc.defaultView?.addEventListener("load", add, { once: true });
}
