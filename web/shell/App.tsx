import build from "../../native/config/build.json";

export function App() {
  return (
    <main className="placeholder" data-vhx-drag-region>
      <h1>{build.productName}</h1>
      <p>Starting…</p>
    </main>
  );
}
