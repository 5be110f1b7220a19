// The one way the account screens ask before a destructive step: the desktop's confirmation
// dialog, awaited. A dialog that cannot be shown counts as "no".
import { dialog, errorText } from "@/lib/bridge";

export async function askConfirm(message: string): Promise<boolean> {
  try {
    return (await dialog.confirm(message)) === true;
  } catch (e) {
    console.warn("[confirm] dialog failed:", errorText(e));
    return false;
  }
}
