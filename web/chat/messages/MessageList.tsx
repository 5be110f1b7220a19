// The open conversation's messages, following the newest one: a new message always scrolls the
// list to the bottom, streamed text only when the reader is within 120 px of it.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useChatStore } from "@/store/chatStore";
import { MessageItem } from "./MessageItem";

/** Within this distance of the bottom, growing text keeps the list at the bottom. */
export const FOLLOW_DISTANCE_PX = 120;

export function MessageList() {
  const messages = useChatStore((s) => s.messages);
  const scroller = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const count = useRef(0);
  const frame = useRef<number | null>(null);

  useLayoutEffect(() => {
    const grew = messages.length > count.current;
    count.current = messages.length;
    const el = scroller.current;
    const distance = el ? el.scrollHeight - el.scrollTop - el.clientHeight : 0;
    if (!grew && distance >= FOLLOW_DISTANCE_PX) return;
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      end.current?.scrollIntoView({ behavior: grew ? "smooth" : "instant", block: "end" });
    });
  }, [messages]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  return (
    <div ref={scroller} data-testid="message-list" className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
      <div className="flex flex-col gap-3">
        {messages.map((m) => (
          <MessageItem key={m.id} message={m} />
        ))}
      </div>
      <div ref={end} />
    </div>
  );
}
