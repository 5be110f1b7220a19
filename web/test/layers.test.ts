// @vitest-environment node
// The layer rule of eslint.config.js bites: small modules, linted as if they stood at the given
// place in web/, break it or keep to it. They exist only as text here, so the normal lint run
// never sees them.
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { ESLint } from "eslint";

const WEB = fileURLToPath(new URL("..", import.meta.url));

// Every import of a case must resolve, so a case that passes cannot pass by pointing nowhere.
const eslint = new ESLint({ cwd: WEB, overrideConfig: { rules: { "import-x/no-unresolved": "error" } } });

async function lint(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${WEB}${file}` });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

type Case = { at: string; code: string; breaks?: string };

const cases: Case[] = [
  // the settings store is the ground: of lib it reads only the fixed addresses
  {
    at: "store/settingsStore/fixture.ts",
    code: 'export { pushApiSettings } from "@/lib/apiSettingsSync";',
    breaks: "The settings store imports no service",
  },
  {
    at: "store/settingsStore/fixture.ts",
    code: 'export { errorText } from "@/lib/bridge";',
    breaks: "The settings store imports no service",
  },
  {
    at: "store/settingsStore/fixture.ts",
    code: 'export { useModelStore } from "@/store/modelStore";',
    breaks: "no other store",
  },
  {
    at: "store/settingsStore/fixture.ts",
    code: 'export type { Conversation } from "@/chat";',
    breaks: "A store imports no screen folder",
  },
  { at: "store/settingsStore/fixture.ts", code: 'export { DEFAULT_VARN_ENDPOINT } from "@/lib/endpoints";' },
  { at: "store/settingsStore/fixture.ts", code: 'export { useSettingsStore } from "./store";' },
  // lib stands on the settings store only
  { at: "lib/fixture.ts", code: 'export { useSettingsStore } from "@/store/settingsStore";' },
  {
    at: "lib/fixture.ts",
    code: 'export { useModelStore } from "@/store/modelStore";',
    breaks: "lib imports no store but the settings store",
  },
  {
    at: "lib/fixture.ts",
    code: 'export const later = () => import("@/store/chatStore");',
    breaks: "lib imports no store but the settings store",
  },
  {
    at: "lib/fixture.ts",
    code: 'export { App } from "@/shell/App";',
    breaks: "no screen folder",
  },
  { at: "lib/fixture.ts", code: 'export type { ChatMessage } from "../chat";', breaks: "no screen folder" },
  { at: "lib/fixture.ts", code: 'export const later = () => import("@/shell/App");', breaks: "no screen folder" },
  { at: "lib/persistence.ts", code: 'export type { ChatMessage } from "@/chat/records";', breaks: "no screen folder" },
  { at: "lib/fixture.ts", code: 'export { getDb } from "./db";' },
  // the other stores
  {
    at: "store/fixture.ts",
    code: 'export type { Conversation } from "@/chat/records";',
    breaks: "A store imports no screen folder",
  },
  { at: "store/fixture.ts", code: 'export { getDb } from "@/lib/db";' },
  { at: "store/fixture.ts", code: 'export { useSettingsStore } from "@/store/settingsStore";' },
  // subsystems reach each other through an index module only
  {
    at: "account/billing/fixture.ts",
    code: 'export type { Conversation } from "@/chat/records";',
    breaks: "only through an index module",
  },
  { at: "account/billing/fixture.ts", code: 'export type { Conversation } from "@/chat";' },
  { at: "lab/fixture.ts", code: 'export type { Conversation } from "../chat/index";' },
  { at: "chat/fixture.ts", code: 'export type { Conversation } from "./records";' },
  // the shell imports screens only in its two lists of them; an exact pair holds for its own file only
  { at: "shell/Layout.tsx", code: 'export type { Conversation } from "@/chat";', breaks: "Only the route table" },
  { at: "shell/routes.tsx", code: 'export type { Conversation } from "@/chat/records";' },
  { at: "shell/wiring.ts", code: 'export const later = () => import("@/lab/labTestService");' },
  { at: "shell/layout/MainLayout.tsx", code: 'export { BuyCreditsModal } from "@/account/credits/BuyCreditsModal";' },
  {
    at: "shell/layout/NavSidebar.tsx",
    code: 'export { BuyCreditsModal } from "@/account/credits/BuyCreditsModal";',
    breaks: "Only the route table",
  },
  // program code never imports the test rig; tests beside their code may
  { at: "lib/fixture.ts", code: 'export { rawDb } from "@/test/helpers";', breaks: "The test rig is for tests only" },
  { at: "lib/fixture.test.ts", code: 'export { rawDb } from "@/test/helpers";' },
  // no cycles, also through a module loaded on demand: the repository already imports the database module
  {
    at: "lib/db.ts",
    code: 'import { loadSetting } from "./persistence";\nexport const load = loadSetting;',
    breaks: "Dependency cycle detected",
  },
  {
    at: "lib/db.ts",
    code: 'export const later = () => import("./persistence");',
    breaks: "Dependency cycle detected",
  },
];

describe("the layer rule", () => {
  it.each(cases)("$at: $code", async ({ at, code, breaks }) => {
    const messages = await lint(at, code);
    if (breaks) {
      expect(
        messages.some((m) => m.includes(breaks)),
        messages.join("\n"),
      ).toBe(true);
    } else {
      expect(messages).toEqual([]);
    }
  });
});
