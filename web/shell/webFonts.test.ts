import { describe, expect, it } from "vitest";
import { Window } from "happy-dom";
import { loadWebFonts, WEB_FONTS_STYLESHEET } from "./webFonts";

const fontLinks = (doc: Document) => doc.querySelectorAll('link[rel="stylesheet"][data-vhx-web-fonts]');

describe("web fonts", () => {
  it("adds the stylesheet once the page has loaded, for screens once it has arrived, and only once", () => {
    const win = new Window();
    const doc = win.document as unknown as Document;
    Object.defineProperty(doc, "readyState", { value: "interactive", configurable: true });
    loadWebFonts(doc);
    expect(fontLinks(doc)).toHaveLength(0);
    win.dispatchEvent(new win.Event("load"));
    expect(fontLinks(doc)).toHaveLength(1);
    const link = fontLinks(doc)[0] as HTMLLinkElement;
    expect(link.href).toBe(WEB_FONTS_STYLESHEET);
    // for print until it has arrived, then for every medium
    expect(link.media).toBe("print");
    link.dispatchEvent(new win.Event("load") as unknown as Event);
    expect(link.media).toBe("all");
    Object.defineProperty(doc, "readyState", { value: "complete", configurable: true });
    loadWebFonts(doc);
    expect(fontLinks(doc)).toHaveLength(1);
  });

  it("asks for swap display and the families the theme uses", () => {
    const url = new URL(WEB_FONTS_STYLESHEET);
    expect(url.searchParams.get("display")).toBe("swap");
    expect(url.searchParams.getAll("family")).toEqual([
      "Inter:wght@300;400;500;600;700",
      "JetBrains Mono:wght@400;500",
    ]);
  });
});
