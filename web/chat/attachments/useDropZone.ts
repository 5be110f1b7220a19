// The chat column's drop zone: a counter of drag enters minus leaves decides when the overlay
// shows, so moving over the list and the input bar inside the column keeps it up.
import { useCallback, useRef, useState, type DragEvent } from "react";

export interface DropZone {
  dragging: boolean;
  /** Ends a drag that something inside the column (the input bar's own drop area) handled. */
  reset(): void;
  handlers: {
    onDragEnter(e: DragEvent): void;
    onDragOver(e: DragEvent): void;
    onDragLeave(e: DragEvent): void;
    onDrop(e: DragEvent): void;
  };
}

const consume = (e: DragEvent) => {
  e.preventDefault();
  e.stopPropagation();
};

export function useDropZone(onFiles: (files: File[]) => void): DropZone {
  const counter = useRef(0);
  const [dragging, setDragging] = useState(false);
  const reset = useCallback(() => {
    counter.current = 0;
    setDragging(false);
  }, []);
  return {
    dragging,
    reset,
    handlers: {
      onDragEnter(e) {
        consume(e);
        counter.current++;
        if (Array.from(e.dataTransfer?.types ?? []).includes("Files")) setDragging(true);
      },
      onDragOver: consume,
      onDragLeave(e) {
        consume(e);
        counter.current--;
        if (counter.current <= 0) reset();
      },
      onDrop(e) {
        consume(e);
        reset();
        const files = Array.from(e.dataTransfer?.files ?? []);
        if (files.length > 0) onFiles(files);
      },
    },
  };
}
