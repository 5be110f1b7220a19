// Screens that show server figures reload them shortly after the chat gains messages.
import { useEffect, useRef } from "react";
import { useChatStore } from "@/store/chatStore";

/** Reloads after the message count settles at a number other than 0; a newer change restarts the wait. */
export const RELOAD_DELAY_MS = 1_200;

export function useReloadAfterMessages(load: () => void): void {
  const count = useChatStore((s) => s.messages.length);
  const latest = useRef(load);
  useEffect(() => {
    latest.current = load;
  });
  const previous = useRef(count);
  useEffect(() => {
    if (count === previous.current) return;
    previous.current = count;
    if (count === 0) return;
    const timer = setTimeout(() => latest.current(), RELOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [count]);
}
