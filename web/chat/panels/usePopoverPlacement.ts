// Keeps a pill's pop-over inside the visible part of the list that scrolls it: measures the pill
// against that list (and the window) when the pop-over opens, and again as the list scrolls or the
// window changes size.
import { useLayoutEffect, useState, type CSSProperties } from "react";
import { popoverPlacement, type Box, type Placement } from "./rules";

const GAP = 4;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === "auto" || overflowY === "scroll") return p;
  }
  return null;
}

function visibleBox(scroller: HTMLElement | null): Box {
  const win = { top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth };
  if (!scroller) return win;
  const r = scroller.getBoundingClientRect();
  return {
    top: Math.max(r.top, win.top),
    left: Math.max(r.left, win.left),
    bottom: Math.min(r.bottom, win.bottom),
    right: Math.min(r.right, win.right),
  };
}

const same = (a: Placement | null, b: Placement) =>
  a !== null && a.side === b.side && a.maxHeight === b.maxHeight && a.offsetX === b.offsetX;

/**
 * The setters to pass as the pill wrapper's and the pop-over's ref, and the pop-over's position as inline
 * style with the side it opens on.
 */
export function usePopoverPlacement(open: boolean) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [panel, setPanel] = useState<HTMLElement | null>(null);
  const [placement, setPlacement] = useState<Placement | null>(null);

  useLayoutEffect(() => {
    if (!open || !anchor || !panel) return;
    const scroller = scrollParent(anchor);
    const place = () => {
      const a = anchor;
      const p = panel;
      const view = visibleBox(scroller);
      // a view with no size (nothing laid out yet) gives no room to measure against
      if (view.bottom <= view.top) return;
      const borders = p.offsetHeight - p.clientHeight;
      const next = popoverPlacement(
        a.getBoundingClientRect(),
        { width: p.offsetWidth, height: p.scrollHeight + borders },
        view,
        GAP,
      );
      setPlacement((old) => (same(old, next) ? old : next));
    };
    place();
    scroller?.addEventListener("scroll", place, { passive: true });
    window.addEventListener("resize", place);
    return () => {
      scroller?.removeEventListener("scroll", place);
      window.removeEventListener("resize", place);
      setPlacement(null);
    };
  }, [open, anchor, panel]);

  const style: CSSProperties =
    placement === null
      ? { bottom: "100%", marginBottom: GAP }
      : {
          ...(placement.side === "above" ? { bottom: "100%", marginBottom: GAP } : { top: "100%", marginTop: GAP }),
          left: placement.offsetX,
          maxHeight: placement.maxHeight,
          overflowY: "auto",
        };
  return { setAnchor, setPanel, style, side: placement?.side ?? "above" };
}
