// The attachment list of the chat view and the five properties the input bar takes for it.
import { useCallback, useMemo, useState } from "react";
import { useTranslate } from "@/shell/useTranslate";
import { readAttachments, type AttachedFile } from "./readAttachments";

export interface AttachmentProps {
  attachedFiles: AttachedFile[];
  onClearAttachedFiles(): void;
  onRemoveAttachedFile(index: number): void;
  onAttachFiles(files: FileList | File[]): void;
  onAttachContent(items: AttachedFile[]): void;
}

export function useAttachments(): AttachmentProps {
  const { t } = useTranslate();
  const [attachedFiles, setAttachedFiles] = useState<AttachedFile[]>([]);
  const onAttachContent = useCallback((items: AttachedFile[]) => {
    if (items.length > 0) setAttachedFiles((list) => [...list, ...items]);
  }, []);
  const fileAttached = t("chat.fileAttached");
  const onAttachFiles = useCallback(
    (files: FileList | File[]) => {
      const list = Array.from(files);
      if (list.length === 0) return;
      void readAttachments(list, fileAttached).then(onAttachContent);
    },
    [fileAttached, onAttachContent],
  );
  const onClearAttachedFiles = useCallback(() => setAttachedFiles([]), []);
  const onRemoveAttachedFile = useCallback(
    (index: number) => setAttachedFiles((list) => list.filter((_, i) => i !== index)),
    [],
  );
  return useMemo(
    () => ({ attachedFiles, onClearAttachedFiles, onRemoveAttachedFile, onAttachFiles, onAttachContent }),
    [attachedFiles, onClearAttachedFiles, onRemoveAttachedFile, onAttachFiles, onAttachContent],
  );
}
