// The input bar of the main window: the prompt box, and the send button that becomes the stop
// button while an answer is on its way. Enter sends, Shift+Enter starts a new line.
import { Send, Square } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { send, stop } from "@/chat/send/sendRoad";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";

const MAX_BOX_HEIGHT_PX = 200;

export function InputBar() {
  const { t } = useTranslate();
  const isLoading = useChatStore((s) => s.isLoading);
  const [text, setText] = useState("");
  const box = useRef<HTMLTextAreaElement>(null);
  const seed = useChatStore((s) => s.pendingSeedPrompt);
  // a seed prompt (demo messages, the welcome prompt card) is taken once, into the box; one that
  // asks to be sent goes as soon as the box holds exactly its text
  const [takenSeed, setTakenSeed] = useState<typeof seed>(null);
  const sentSeed = useRef<typeof seed>(null);
  if (seed && seed !== takenSeed) {
    setTakenSeed(seed);
    setText(seed.text);
  }

  const fit = (el: HTMLTextAreaElement | null) => {
    if (!el) return;
    el.style.height = "auto";
    el.style.height = Math.min(el.scrollHeight, MAX_BOX_HEIGHT_PX) + "px";
  };

  const onSend = useCallback(() => {
    void send({
      text,
      attachments: [],
      t,
      clearInput: () => {
        setText("");
        if (box.current) box.current.style.height = "auto";
      },
    });
  }, [text, t]);

  useEffect(() => {
    if (takenSeed) useChatStore.getState().setPendingSeedPrompt(null);
  }, [takenSeed]);

  useEffect(() => {
    if (!takenSeed?.autoSend || sentSeed.current === takenSeed || text !== takenSeed.text) return;
    sentSeed.current = takenSeed;
    onSend();
  }, [takenSeed, text, onSend]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      onSend();
    }
  };

  return (
    <div className="flex items-end gap-2 border-t border-varn-light-border p-3 dark:border-varn-dark-border">
      <textarea
        ref={box}
        rows={1}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          fit(e.target);
        }}
        onKeyDown={onKeyDown}
        placeholder={t("chat.placeholder")}
        aria-label={t("chat.placeholder")}
        data-testid="chat-input"
        className="min-h-10 flex-1 resize-none rounded-xl border border-varn-light-border bg-white px-3 py-2 text-sm outline-none focus:border-varn-accent dark:border-varn-dark-border dark:bg-varn-dark-surface"
      />
      {isLoading ? (
        <button
          type="button"
          onClick={stop}
          title={t("chat.stopGeneration")}
          aria-label={t("chat.stopGeneration")}
          data-testid="chat-stop"
          className="flex h-10 w-10 items-center justify-center rounded-xl bg-varn-danger text-white"
        >
          <Square size={16} />
        </button>
      ) : (
        <button
          type="button"
          onClick={onSend}
          disabled={!text.trim()}
          title={t("chat.send")}
          aria-label={t("chat.send")}
          data-testid="chat-send"
          className="flex h-10 w-10 items-center justify-center rounded-xl bg-varn-accent text-white disabled:opacity-40"
        >
          <Send size={16} />
        </button>
      )}
    </div>
  );
}
