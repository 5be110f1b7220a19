// The chat screen: the conversation sidebar and the chat column (toolbar with the savings strip,
// model row, messages, memory graph, input), with a drop zone over the whole column.
import { useEffect } from "react";
import { useChatStore } from "@/store/chatStore";
import { useAttachments } from "./attachments/useAttachments";
import { DropOverlay } from "./attachments/DropOverlay";
import { useDropZone } from "./attachments/useDropZone";
import { InputBar } from "./input/InputBar";
import { MessageList } from "./messages/MessageList";
import { MemoryGraph } from "./panels/MemoryGraph";
import { ModelPicker } from "./picker/ModelPicker";
import { ChatSidebar } from "./sidebar/ChatSidebar";
import { EnvironmentPanel } from "./strip/EnvironmentPanel";
import { SavingsStrip } from "./strip/SavingsStrip";

export function ChatView() {
  const attachments = useAttachments();
  // the signed-in user's conversations, fresh from the database whenever the screen opens
  useEffect(() => {
    void useChatStore.getState().loadFromDb();
  }, []);
  const drop = useDropZone(attachments.onAttachFiles);
  return (
    <div data-testid="chat-view" data-vhx-screen="ChatView" className="flex h-full min-h-0 w-full">
      <ChatSidebar />
      <div data-testid="chat-column" className="relative flex min-w-0 flex-1 flex-col" {...drop.handlers}>
        {drop.dragging && <DropOverlay />}
        <div className="flex items-center border-b border-varn-light-border bg-varn-light-surface px-3 py-1 dark:border-varn-dark-border dark:bg-varn-dark-surface">
          <div className="flex-1" />
          <SavingsStrip />
        </div>
        <div className="flex items-center justify-between gap-3 px-3 py-1.5">
          <ModelPicker />
          <EnvironmentPanel />
        </div>
        <MessageList />
        <MemoryGraph />
        <InputBar {...attachments} onDropHandled={drop.reset} />
      </div>
    </div>
  );
}
