// The input bar of the main window: the attachment chips and the save chip, the prompt box that
// grows up to 120 px (Enter sends, Shift+Enter starts a new line), the file picker, the command
// menu, and the send button that becomes the stop button while an answer is on its way. The
// input row is a drop target of its own, and pasted file paths become attachments.
import { CheckCircle2, FileText, Loader2, Paperclip, Send, Square, X, XCircle } from "lucide-react";
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
} from "react";
import type { AttachmentProps } from "@/chat/attachments/useAttachments";
import { prepareStreamEvents, send, stop } from "@/chat/send/sendRoad";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { useSaveChip } from "./answerHooks";
import { BudgetSlider } from "./BudgetSlider";
import { CommandMenu } from "./CommandMenu";
import { DirectModeNotice } from "./DirectModeNotice";
import { LowBalanceBar } from "./LowBalanceBar";
import { hasPastedPaths, readPastedPaths } from "./pastedPaths";

export const MAX_BOX_HEIGHT_PX = 120;

export interface InputBarProps extends AttachmentProps {
  /** Called when the input row took a drop, so the chat column's own drop zone ends its drag. */
  onDropHandled?(): void;
}

const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");

function SaveChipView() {
  const { t } = useTranslate();
  const chip = useSaveChip((s) => s.chip);
  if (!chip) return null;
  const text =
    chip.state === "err"
      ? t("chat.saveResponseErr").replace("${error}", chip.error)
      : t(chip.state === "ok" ? "chat.saveResponseOk" : "chat.saveResponseSaving").replace("${path}", chip.path);
  const tone =
    chip.state === "err"
      ? "border-varn-danger/40 bg-varn-danger/10 text-varn-danger"
      : chip.state === "ok"
        ? "border-emerald-300 bg-emerald-50 text-emerald-800 dark:border-emerald-700 dark:bg-emerald-900/20 dark:text-emerald-200"
        : "border-varn-light-border bg-varn-light-surface text-gray-600 dark:border-varn-dark-border dark:bg-varn-dark-surface dark:text-gray-300";
  const Icon = chip.state === "err" ? XCircle : chip.state === "ok" ? CheckCircle2 : Loader2;
  return (
    <div
      role="status"
      data-testid="save-chip"
      data-state={chip.state}
      className={`flex max-w-full items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs ${tone}`}
    >
      <Icon size={12} className={chip.state === "pending" ? "animate-spin" : ""} />
      <span className="truncate">{text}</span>
      <button
        type="button"
        aria-label="dismiss"
        onClick={() => useSaveChip.getState().dismiss()}
        className="rounded-full p-0.5 hover:bg-black/5"
      >
        <X size={12} />
      </button>
    </div>
  );
}

export function InputBar({
  attachedFiles,
  onClearAttachedFiles,
  onRemoveAttachedFile,
  onAttachFiles,
  onAttachContent,
  onDropHandled,
}: InputBarProps) {
  const { t } = useTranslate();
  const isLoading = useChatStore((s) => s.isLoading);
  const buyDialogShowing = useSettingsStore((s) => s.showBuyCreditsModal);
  const hasChip = useSaveChip((s) => s.chip !== null);
  const [text, setText] = useState("");
  const [readingPaste, setReadingPaste] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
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

  useEffect(() => fit(box.current), [text]);
  // the stream's events are listened to before the first Enter, so a send waits only for its request
  useEffect(() => prepareStreamEvents(), []);

  const onSend = useCallback(() => {
    void send({
      text,
      attachments: attachedFiles,
      t,
      clearInput: () => {
        setText("");
        onClearAttachedFiles();
        if (box.current) box.current.style.height = "auto";
      },
    });
  }, [text, t, attachedFiles, onClearAttachedFiles]);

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

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = e.clipboardData?.getData("text/plain") ?? "";
    if (!hasPastedPaths(pasted)) return;
    e.preventDefault();
    const el = e.currentTarget;
    const start = el.selectionStart ?? text.length;
    const end = el.selectionEnd ?? start;
    setReadingPaste(true);
    void readPastedPaths(pasted)
      .then(({ items, text: insert }) => {
        if (insert) setText((now) => now.slice(0, start) + insert + now.slice(end));
        if (items.length > 0) onAttachContent(items);
      })
      .finally(() => {
        setReadingPaste(false);
        requestAnimationFrame(() => box.current?.focus());
      });
  };

  const onCommand = (prefix: string) => {
    setText((now) => prefix + now);
    box.current?.focus();
  };

  const dropHandlers = {
    onDragEnter(e: DragEvent) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      setDragOver(true);
    },
    onDragOver(e: DragEvent) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      setDragOver(true);
    },
    onDragLeave(e: DragEvent) {
      if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
      setDragOver(false);
    },
    onDrop(e: DragEvent) {
      e.preventDefault();
      e.stopPropagation();
      setDragOver(false);
      onDropHandled?.();
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (files.length > 0) onAttachFiles(files);
    },
  };

  const disabled = isLoading || readingPaste;
  return (
    <div className="border-t border-varn-light-border pt-2 dark:border-varn-dark-border">
      <LowBalanceBar />
      <DirectModeNotice />
      {(attachedFiles.length > 0 || hasChip) && (
        <div data-testid="input-chips" className="flex flex-wrap items-center gap-1.5 px-3 pb-2">
          {attachedFiles.map((f, i) => (
            <span
              key={`${i}-${f.name}`}
              data-testid="attachment-chip"
              className="flex max-w-60 items-center gap-1 rounded-full border border-varn-light-border bg-varn-light-surface px-2.5 py-1 text-xs dark:border-varn-dark-border dark:bg-varn-dark-surface"
            >
              <FileText size={12} className="shrink-0 text-varn-accent" />
              <span className="truncate">{f.name}</span>
              <button
                type="button"
                aria-label={`${t("chat.delete")} ${f.name}`}
                onClick={() => onRemoveAttachedFile(i)}
                className="rounded-full p-0.5 hover:bg-black/5"
              >
                <X size={12} />
              </button>
            </span>
          ))}
          <SaveChipView />
        </div>
      )}
      <div
        data-testid="input-row"
        data-drag-over={dragOver || undefined}
        {...dropHandlers}
        className={`mx-3 mb-2 flex items-end gap-2 rounded-xl ${dragOver ? "ring-2 ring-varn-accent" : ""}`}
      >
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          data-testid="file-picker"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            if (files.length > 0) onAttachFiles(files);
            e.target.value = "";
          }}
        />
        <button
          type="button"
          disabled={isLoading}
          onClick={() => picker.current?.click()}
          title={t("chat.attachFile")}
          aria-label={t("chat.attachFile")}
          data-testid="attach-button"
          className="flex h-10 w-10 items-center justify-center rounded-lg text-gray-500 hover:bg-varn-accent/10 hover:text-varn-accent disabled:opacity-40 dark:text-gray-400"
        >
          <Paperclip size={18} />
        </button>
        <CommandMenu onSelect={onCommand} />
        <textarea
          ref={box}
          rows={1}
          value={text}
          disabled={disabled}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          placeholder={t(readingPaste ? "chat.pastePathReading" : "chat.placeholder")}
          aria-label={t("chat.placeholder")}
          data-testid="chat-input"
          style={{ maxHeight: MAX_BOX_HEIGHT_PX }}
          className="min-h-10 flex-1 resize-none rounded-xl border border-varn-light-border bg-white px-3 py-2 text-sm outline-none focus:border-varn-accent disabled:opacity-60 dark:border-varn-dark-border dark:bg-varn-dark-surface"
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
            disabled={!text.trim() || buyDialogShowing}
            title={t("chat.send")}
            aria-label={t("chat.send")}
            data-testid="chat-send"
            className="flex h-10 w-10 items-center justify-center rounded-xl bg-varn-accent text-white disabled:opacity-40"
          >
            <Send size={16} />
          </button>
        )}
      </div>
      <div className="flex justify-end px-3 pb-2">
        <BudgetSlider />
      </div>
    </div>
  );
}
