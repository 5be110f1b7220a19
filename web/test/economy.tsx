// Pieces of the economy screens' tests: the window's stores and screens as fresh module
// instances, a signed-in user's id in the database, and a router that shows where it went.
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, useLocation } from "react-router";

export async function economyWindow(userId: string | null = "user-1") {
  const { useSettingsStore } = await import("@/store/settingsStore");
  const { useChatStore } = await import("@/store/chatStore");
  const account = await import("@/account");
  const { getDb } = await import("@/lib/db");
  const db = await getDb();
  if (userId) await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', $1)", [userId]);
  return { useSettingsStore, useChatStore, account, db };
}

function Where() {
  const l = useLocation();
  return <div data-testid="where">{l.pathname + l.search}</div>;
}

/** Renders the element inside a router at `path`; the output "where" shows the current location. */
export function renderAt(element: ReactElement, path = "/") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      {element}
      <Where />
    </MemoryRouter>,
  );
}
