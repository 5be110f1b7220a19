// A long list of rows drawn as a window: only the rows near the visible part of the page that
// scrolls them are in the document, with the space of the others kept above and below. The
// rows themselves stay whole in memory, so filters and exports see every one. A row that holds
// the keyboard focus stays drawn while it is scrolled away, and focus moving to a row at the
// window's edge brings the next ones in.
import { useCallback, useLayoutEffect, useState, type FocusEvent } from "react";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";

/** From this many rows on, only the rows near the visible part are drawn. */
export const WINDOW_FROM = 120;

/** The nearest ancestor that scrolls vertically, else the document's scrolling element. */
export function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return (document.scrollingElement as HTMLElement | null) ?? null;
}

export interface RowWindow<E extends HTMLElement> {
  /** whether the rows are windowed (a short list is drawn whole) */
  windowed: boolean;
  /** the indexes of the rows to draw, in order */
  indexes: number[];
  /** the space of the rows not drawn above and below the drawn ones, in px */
  before: number;
  after: number;
  /** go on the element that holds the rows (it takes the focus events of the rows) */
  attach(el: E | null): void;
  onFocus(e: FocusEvent<E>): void;
  onBlur(e: FocusEvent<E>): void;
  /** goes on each drawn row, with data-index={index} */
  measure(el: Element | null): void;
}

/**
 * Windows `count` rows of about `estimate` px each, keyed by `key`. The rows' offset in the
 * element that scrolls them is measured after each render.
 */
// how far an element stands from the top of the page, through its offset parents
function pageTop(el: HTMLElement): number {
  let top = 0;
  for (let e: HTMLElement | null = el; e; e = e.offsetParent as HTMLElement | null) top += e.offsetTop;
  return top;
}

export function useRowWindow<E extends HTMLElement>(
  count: number,
  estimate: number,
  key: (index: number) => string | number,
  /** the element that scrolls the rows, when it is known; else their nearest scrolling ancestor */
  scrolling?: HTMLElement | null,
): RowWindow<E> {
  const windowed = count >= WINDOW_FROM;
  const [list, setList] = useState<E | null>(null);
  const [ancestor, setAncestor] = useState<HTMLElement | null>(null);
  const scroller = scrolling ?? ancestor;
  const [margin, setMargin] = useState(0);
  const [focused, setFocused] = useState<number | null>(null);

  const attach = useCallback((el: E | null) => {
    setList(el);
    setAncestor(el ? scrollingAncestor(el) : null);
  }, []);

  const keep = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      if (focused === null || focused >= range.count || shown.includes(focused)) return shown;
      return [...shown, focused].sort((a, b) => a - b);
    },
    [focused],
  );

  // the window's items are read afresh at every render and handed to no memoised hook
  // eslint-disable-next-line react-hooks/incompatible-library
  const rows = useVirtualizer({
    count: windowed ? count : 0,
    getScrollElement: () => scroller,
    estimateSize: () => estimate,
    getItemKey: key,
    overscan: 8,
    scrollMargin: margin,
    rangeExtractor: keep,
  });

  // what stands above the rows (a heading, a filter row that wraps) moves them in the page
  // (after every render: a change above the rows is no dependency of this hook)
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    if (!windowed || !list || !scroller) return;
    const at = pageTop(list) - pageTop(scroller);
    if (Math.abs(at - margin) >= 1) setMargin(at);
  });

  const onFocus = useCallback((e: FocusEvent<E>) => {
    const row = (e.target as Element).closest("[data-index]");
    setFocused(row ? Number(row.getAttribute("data-index")) : null);
  }, []);
  const onBlur = useCallback((e: FocusEvent<E>) => {
    const to = e.relatedTarget as Node | null;
    if (!to || !e.currentTarget.contains(to)) setFocused(null);
  }, []);

  if (!windowed)
    return {
      windowed,
      indexes: Array.from({ length: count }, (_, i) => i),
      before: 0,
      after: 0,
      attach,
      onFocus,
      onBlur,
      measure: () => undefined,
    };
  const items = rows.getVirtualItems();
  const total = rows.getTotalSize();
  // the kept focused row may stand apart from the window: it is drawn beside it, and its height
  // comes off the space on its side, so the list keeps its whole height
  const f = focused;
  const block = items.length > 1 ? items.filter((i) => i.index !== f) : items;
  const apart = items.length > block.length ? items.find((i) => i.index === f) : undefined;
  const first = block[0];
  const last = block.at(-1);
  const above = apart && first && apart.index < first.index ? apart.size : 0;
  const below = apart && last && apart.index > last.index ? apart.size : 0;
  const before = first ? Math.max(0, first.start - margin - above) : 0;
  const after = last ? Math.max(0, total - (last.end - margin) - below) : total;
  return {
    windowed,
    indexes: items.map((i) => i.index),
    before,
    after,
    attach,
    onFocus,
    onBlur,
    measure: rows.measureElement,
  };
}
