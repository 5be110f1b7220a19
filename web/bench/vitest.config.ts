import { defineConfig } from "vitest/config";
import base from "../vite.config.ts";

// The front end's benchmarks: plain runs that print their figures.
export default defineConfig({
  ...base,
  test: { ...base.test, include: ["bench/**/*.bench.{ts,tsx}"], testTimeout: 600000, hookTimeout: 600000 },
});
