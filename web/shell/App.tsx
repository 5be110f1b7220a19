import { useEffect } from "react";
import build from "../../native/config/build.json";
import { errorText } from "../lib/bridge";
import { getDb } from "../lib/db";

// The window's first use of the database opens it (schema, migrations, retention, seeds).
async function openDatabase(): Promise<void> {
  performance.mark("vhx:db-open-start");
  try {
    await getDb();
    performance.measure("vhx:db-open", "vhx:db-open-start");
  } catch (e) {
    console.warn("[App] opening the local database failed:", errorText(e));
  }
}

export function App() {
  useEffect(() => {
    void openDatabase();
  }, []);
  return (
    <main className="placeholder" data-vhx-drag-region>
      <h1>{build.productName}</h1>
      <p>Starting…</p>
    </main>
  );
}
