// The open conversation's messages, following the newest one. Whether the list follows is the
// reader's: it follows while the reader's own last scroll left the list within 120 px of the
// bottom, judged where the reader left it and not after a change, so a reader at the bottom stays
// there however much a change adds (a fast tick, a long block, rows of a long conversation laid
// out); a reader who scrolled up keeps the place while an answer streams, and while the reader is
// scrolling the list does not move by itself. A new message always brings the list to the bottom.
// A long conversation is drawn as a window of the messages around the visible part.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { ChatMessage } from "@/chat/records";
import { useChatStore } from "@/store/chatStore";
import { MessageItem } from "./MessageItem";

/** Within this distance of the bottom, growing text keeps the list at the bottom. */
export const FOLLOW_DISTANCE_PX = 120;

/** From this many messages on, only the messages near the visible part are drawn. */
export const WINDOW_FROM = 120;

const GAP_PX = 12;
// a first guess of a message's height, until it has been drawn and measured
const ESTIMATED_PX = 96;

/** How long after the reader's last wheel, key, pointer or scroll the reader counts as scrolling. */
export const GESTURE_MS = 150;

// how long a smooth scroll to a new message is given before growing rows take the list to the end
const SMOOTH_MS = 400;

const distanceFromBottom = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight;

// keys that scroll a focused list
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

function AllRows({ messages }: { messages: ChatMessage[] }) {
  return (
    <div className="flex flex-col gap-3">
      {messages.map((m) => (
        <MessageItem key={m.id} message={m} />
      ))}
    </div>
  );
}

/** Scrolls the list to its end: smoothly, or at once. */
type ScrollToEnd = (behavior: "smooth" | "instant") => void;

function WindowedRows({
  messages,
  scroller,
  toEnd,
  following,
}: {
  messages: ChatMessage[];
  scroller: HTMLDivElement | null;
  toEnd: RefObject<ScrollToEnd | null>;
  following: () => boolean;
}) {
  // the same key function while the list stays the same, so a measured height re-places only
  // the rows from the one that changed, not every row of the list
  const getItemKey = useCallback((i: number) => messages[i].id, [messages]);
  // the window's items are read afresh at every render and handed to no memoised hook
  // eslint-disable-next-line react-hooks/incompatible-library
  const rows = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scroller,
    estimateSize: () => ESTIMATED_PX,
    getItemKey,
    gap: GAP_PX,
    overscan: 3,
  });
  // The window scrolls to the end itself: it follows the end while the rows it passes are drawn
  // and measured, where a smooth scroll of the element would stop at the first height that
  // differs from its guess, far from the newest message.
  useLayoutEffect(() => {
    toEnd.current = (behavior) => rows.scrollToEnd({ behavior });
    return () => {
      toEnd.current = null;
    };
  }, [rows, toEnd]);
  const total = rows.getTotalSize();
  // Measured heights change the list's height after it was scrolled: a reader who follows the
  // end stays there. The heights are read in the next frame, which lays the list out anyway, so a
  // change of the total forces no layout of its own.
  useEffect(() => {
    const el = scroller;
    if (!el) return;
    const frame = requestAnimationFrame(() => {
      if (following() && distanceFromBottom(el) > 0) el.scrollTop = el.scrollHeight;
    });
    return () => cancelAnimationFrame(frame);
  }, [total, scroller, following]);
  return (
    <div className="relative w-full" style={{ height: total }}>
      {rows.getVirtualItems().map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          ref={rows.measureElement}
          className="absolute top-0 left-0 w-full"
          style={{ transform: `translateY(${item.start}px)` }}
        >
          <MessageItem message={messages[item.index]} />
        </div>
      ))}
    </div>
  );
}

export function MessageList() {
  const messages = useChatStore((s) => s.messages);
  const scroller = useRef<HTMLDivElement>(null);
  // the window needs the scrolling element itself, which exists only after the first commit
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const attach = useCallback((el: HTMLDivElement | null) => {
    scroller.current = el;
    setScrollElement(el);
  }, []);
  const end = useRef<HTMLDivElement>(null);
  const count = useRef(0);
  const frame = useRef<number | null>(null);
  // a message was added since the last scroll: the next one is smooth and goes to the bottom
  const added = useRef(false);
  const windowEnd = useRef<ScrollToEnd | null>(null);
  // whether the reader's own last scroll left the list within the follow distance
  const pinned = useRef(true);
  // until when the reader counts as scrolling
  const gestureUntil = useRef(0);
  // until when the smooth scroll to a new message is left to run
  const smoothUntil = useRef(0);
  const windowed = messages.length >= WINDOW_FROM;

  const following = useCallback(() => pinned.current && performance.now() >= gestureUntil.current, []);

  // The reader's input: a wheel, a key, a pointer on the list (its scroll bar) or a touch begins a
  // gesture; the scrolls that come within it are the reader's, and the last one decides.
  useEffect(() => {
    const el = scrollElement;
    if (!el) return;
    let pointerDown = false;
    const gesture = () => (gestureUntil.current = performance.now() + GESTURE_MS);
    const onWheel = () => gesture();
    const onKey = (e: KeyboardEvent) => SCROLL_KEYS.has(e.key) && gesture();
    const onDown = () => ((pointerDown = true), gesture());
    const onUp = () => (pointerDown = false);
    // a scroll that no input of the reader's began (the list's own, a layout) decides nothing
    const onScroll = () => {
      if (!pointerDown && performance.now() >= gestureUntil.current) return;
      gesture();
      pinned.current = distanceFromBottom(el) < FOLLOW_DISTANCE_PX;
    };
    el.addEventListener("wheel", onWheel, { passive: true });
    el.addEventListener("keydown", onKey);
    el.addEventListener("pointerdown", onDown);
    el.addEventListener("touchstart", onDown, { passive: true });
    window.addEventListener("pointerup", onUp);
    window.addEventListener("touchend", onUp);
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("keydown", onKey);
      el.removeEventListener("pointerdown", onDown);
      el.removeEventListener("touchstart", onDown);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("touchend", onUp);
      el.removeEventListener("scroll", onScroll);
    };
  }, [scrollElement]);

  // The scroll runs in the frame, once for all the changes since the last one, where the web view
  // lays the list out anyway.
  const follow = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const grew = added.current;
      added.current = false;
      const el = scroller.current;
      if (grew) {
        pinned.current = true;
        smoothUntil.current = performance.now() + SMOOTH_MS;
        // a long way to a new message is the window's to go
        if (windowEnd.current) windowEnd.current("smooth");
        else end.current?.scrollIntoView({ behavior: "smooth", block: "end" });
        return;
      }
      if (!el || !following()) return;
      if (distanceFromBottom(el) > 0) el.scrollTop = el.scrollHeight;
    });
  }, [following]);
  useLayoutEffect(() => {
    if (messages.length > count.current) added.current = true;
    count.current = messages.length;
    follow();
  }, [messages, follow]);
  // Whatever else makes the rows taller (a mark under an answer, details opened, a row drawn
  // again) keeps a reader who follows at the end: the change is seen once it is laid out, before
  // it is painted.
  useEffect(() => {
    const el = scrollElement;
    const rows = el?.firstElementChild;
    if (!el || !rows || typeof ResizeObserver === "undefined") return;
    const seen = new ResizeObserver(() => {
      if (performance.now() < smoothUntil.current) return;
      if (following() && distanceFromBottom(el) > 0) el.scrollTop = el.scrollHeight;
    });
    seen.observe(rows);
    return () => seen.disconnect();
  }, [scrollElement, following, windowed]);
  // text typed into the streaming answer changes the store's slot, not the list
  useEffect(
    () =>
      useChatStore.subscribe((s, before) => {
        if (s.streaming !== before.streaming && s.streaming !== null) follow();
      }),
    [follow],
  );

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  return (
    <div ref={attach} data-testid="message-list" className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
      {windowed ? (
        <WindowedRows messages={messages} scroller={scrollElement} toEnd={windowEnd} following={following} />
      ) : (
        <AllRows messages={messages} />
      )}
      <div ref={end} />
    </div>
  );
}
