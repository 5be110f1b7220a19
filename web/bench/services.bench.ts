// Figures of the model store's derived list, the catalog's key detection and the PDF text
// extraction under the test rig.
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { afterAll, beforeAll, describe, it, vi } from "vitest";
import { createTestBridge, installBridge, type TestBridge } from "@/test/bridge";
import { tempDataDir } from "@/test/helpers";
import { numberedPdf } from "@/test/pdfFixtures";

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

beforeAll(() => {
  data = tempDataDir();
  const catalog = {
    providers: Array.from({ length: 50 }, (_, i) => ({
      id: "p" + i,
      display_name: "Provider " + i,
      api_base_url: "https://api.openai.com",
      api_key_regex: `^p${i}-[a-z0-9]{20,}$`,
      api_key_prefix: `pk${i}_`,
    })),
    models: [{ id: "m", display_name: "M", provider_id: "p0", input_price_per_1k_usd: 0, output_price_per_1k_usd: 0 }],
    defaults: {},
  };
  bridge = createTestBridge({
    dataDir: data.dir,
    http: () => ({ status: 200, body: JSON.stringify(catalog), headers: {} }),
  });
  installBridge(bridge);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterAll(async () => {
  vi.restoreAllMocks();
  await bridge.close();
  installBridge(undefined);
  data.remove();
});

describe("client services", () => {
  it("prints the figures", async () => {
    const lines: string[] = [];
    const { useModelStore } = await import("@/store/modelStore");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ apiMode: "varn-credits", creditBalance: 10 });
    const models = Array.from({ length: 2000 }, (_, i) => ({
      id: "model-" + i,
      name: "Model " + ((i * 7919) % 2000),
      provider: "Provider " + (i % 50),
      providerKey: "p" + (i % 50),
      inputPricePer1k: 0.001,
      outputPricePer1k: 0.002,
      available: i % 17 !== 0,
    }));
    const preferences = Array.from({ length: 500 }, (_, i) => ({
      modelId: "model-" + i * 4,
      isHidden: i % 25 === 0,
      isFavorite: i % 5 === 0,
      sortOrder: i % 3 === 0 ? i : null,
      lastUsedUtc: i % 2 ? new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString() : null,
    }));
    useModelStore.setState({ models, preferences });
    const times: number[] = [];
    for (let r = 0; r < 300; r++) {
      const t0 = performance.now();
      useModelStore.getState().getDisplayableModels();
      times.push(performance.now() - t0);
    }
    lines.push(
      `getDisplayableModels, 2,000 models, 500 preferences: first call (new list) ${times[0].toFixed(2)} ms, ` +
        `later calls median ${median(times.slice(1)).toFixed(2)} ms (goal < 5 ms)`,
    );

    const catalog = await import("@/lib/catalogClient");
    await catalog.getCatalog();
    const detect: number[] = [];
    for (let r = 0; r < 200; r++) {
      const t0 = performance.now();
      await catalog.detectProviderFromCatalog("unknown-key-" + r + "-abcdefghijklmnopqrstuvwxyz");
      detect.push(performance.now() - t0);
    }
    lines.push(`detectProviderFromCatalog, unknown key, 50 providers: median ${(median(detect) * 1000).toFixed(1)} µs`);

    const { extractTextFromPdf } = await import("@/lib/pdfExtract");
    const bytes = numberedPdf(300);
    const t0 = performance.now();
    const text = await extractTextFromPdf(bytes);
    const ms = performance.now() - t0;
    const rss = process.memoryUsage().rss / 2 ** 20;
    lines.push(
      `extractTextFromPdf, 300 pages (${(bytes.length / 1024).toFixed(0)} KiB, ${text.length} characters): ${ms.toFixed(0)} ms, ` +
        `${((300 / ms) * 1000).toFixed(0)} pages/s (goal ≥ 50), RSS after ${rss.toFixed(0)} MiB`,
    );
    process.stdout.write(lines.join("\n") + "\n");
  });
});
