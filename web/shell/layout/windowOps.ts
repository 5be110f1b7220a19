// The title bar's window buttons: each operation's failure is logged, and a failed close closes the page.
import { appWindow, errorText } from "@/lib/bridge";

export type WindowOp = "minimize" | "toggleMaximize" | "close";

export async function safeWindowOp(op: WindowOp): Promise<void> {
  try {
    await appWindow[op]();
  } catch (e) {
    console.warn("Window operation failed:", op, errorText(e));
    if (op === "close") window.close();
  }
}
