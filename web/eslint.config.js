// Lint rules of the front end, and the one statement of its layers (LAYERS below).
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import globals from "globals";
import { fileURLToPath } from "node:url";

const WEB = fileURLToPath(new URL(".", import.meta.url));

/**
 * The direction of imports, in one place (paths relative to web/):
 *   lib      services: imports no store and no screen folder
 *   store    stores: import lib, no screen folder
 *   shell, chat, account, lab (the screen folders) import store and lib
 *   chat, account and lab reach each other only through an index module (the folder's own
 *     index.ts, or the index.ts of one of its families, e.g. account/billing/index.ts)
 *   the route table, shell/routes.tsx, is the one module of the shell that imports screens
 * Where a module's own interface needs a link against the direction, the exact pair goes into
 * EXACT_PAIRS with its reason: one file and the one module it may import (no extension), never a
 * folder.
 */
const SUBSYSTEMS = ["chat", "account", "lab"];
const SCREENS = ["shell", ...SUBSYSTEMS];
const ROUTE_TABLE = "shell/routes.tsx";

const LAYERS = [
  { target: "lib", from: ["store", ...SCREENS], message: "lib imports no store and no screen folder." },
  { target: "store", from: SCREENS, message: "A store imports no screen folder." },
  ...SUBSYSTEMS.map((name) => ({
    target: name,
    from: SUBSYSTEMS.filter((other) => other !== name),
    publicSurface: true,
    message: "chat, account and lab import each other only through an index module.",
  })),
  { target: "shell", from: SUBSYSTEMS, message: `Only the route table (${ROUTE_TABLE}) imports screens.` },
];

const EXACT_PAIRS = [
  // the layout mounts the buy-credits dialog, reachable from every screen
  { file: "shell/layout/MainLayout.tsx", imports: "account/credits/BuyCreditsModal" },
  // File > Export writes the chat's own export record
  { file: "shell/layout/menuActions.ts", imports: "chat/export" },
  // urls opens the maker's pages with the settings store's language, theme and e-mail
  { file: "lib/urls.ts", imports: "store/settingsStore" },
  // the repository stores and answers the chat's records
  { file: "lib/persistence.ts", imports: "chat/records" },
  // the services read the endpoints, the mode and the keys from the settings store, and the sync
  // writes the account's settings into it
  { file: "lib/api.ts", imports: "store/settingsStore" },
  { file: "lib/apiSettingsSync.ts", imports: "store/settingsStore" },
  { file: "lib/authService.ts", imports: "store/settingsStore" },
  { file: "lib/catalogClient.ts", imports: "store/settingsStore" },
  { file: "lib/outbox.ts", imports: "store/settingsStore" },
  // the web-API reads and the connectivity probe take their base URL (and the key count, the
  // rate, the currency and the skipped update) from the settings store
  { file: "lib/webRead.ts", imports: "store/settingsStore" },
  { file: "lib/allowedModels.ts", imports: "store/settingsStore" },
  { file: "lib/providersApi.ts", imports: "store/settingsStore" },
  { file: "lib/modelPreferences.ts", imports: "store/settingsStore" },
  { file: "lib/catalogVersionPoller.ts", imports: "store/settingsStore" },
  { file: "lib/dashboardService.ts", imports: "store/settingsStore" },
  { file: "lib/greenAiFormulas.ts", imports: "store/settingsStore" },
  { file: "lib/exchangeRates.ts", imports: "store/settingsStore" },
  { file: "lib/designTokens.ts", imports: "store/settingsStore" },
  { file: "lib/currency.ts", imports: "store/settingsStore" },
  { file: "lib/updateCheck.ts", imports: "store/settingsStore" },
  { file: "lib/connectivity.ts", imports: "store/settingsStore" },
  // a new catalog version reloads the model store's lists
  { file: "lib/catalogVersionPoller.ts", imports: "store/modelStore" },
  // the logout resets the stores' in-memory user data, in order
  { file: "lib/logoutResets.ts", imports: "store/chatStore" },
  { file: "lib/logoutResets.ts", imports: "store/labStore" },
  // the chat store holds the chat's records (its tests build them)
  { file: "store/chatStore.ts", imports: "chat/records" },
  { file: "store/chatStore.test.ts", imports: "chat/records" },
  // the lab store runs a test and keeps its result record
  { file: "store/labStore.ts", imports: "lab/types" },
  { file: "lib/logoutResets.ts", imports: "store/knowledgeStore" },
  // the knowledge store holds the knowledge base's record
  { file: "store/knowledgeStore.ts", imports: "chat/records" },
  { file: "store/knowledgeStore.test.ts", imports: "chat/records" },
  // every database open ends by seeding the help content and the lab's test definitions
  { file: "lib/dbSeeders.ts", imports: "shell/help/helpService" },
  { file: "lib/dbSeeders.ts", imports: "lab/labTestService" },
  // the welcome screen stores the payment choice and shows the savings-split card of the account screens
  { file: "shell/welcome/GetStartedView.tsx", imports: "account/customerType" },
  { file: "shell/welcome/GetStartedView.tsx", imports: "account/savings/SavingsSplitCard" },
];

/** The zones of import-x/no-restricted-paths for one file (or for every file without a pair). */
function zones(file, layers = LAYERS) {
  const allowed = EXACT_PAIRS.filter((p) => p.file === file).map((p) => p.imports);
  return layers.flatMap(({ target, from, publicSurface, message }) =>
    from.map((folder) => ({
      target: `${target}/**`,
      from: `${folder}/**`,
      except: [
        ...(publicSurface ? [`${folder}/index.{ts,tsx}`, `${folder}/*/index.{ts,tsx}`] : []),
        ...allowed.filter((a) => a.startsWith(`${folder}/`)).map((a) => `${a}.{ts,tsx}`),
      ],
      message,
    })),
  );
}

// Modules in one import cycle that stands for now: the settings store's setters push through the
// account-settings sync and its provider-key calls use the sign-in's token, while those services
// read the store. Loading the services on demand from the store would end it; until then no-cycle
// is off for these files only (the layer rule above still holds for them).
const KNOWN_CYCLE = ["store/settingsStore.ts", "lib/authService.ts", "lib/apiSettingsSync.ts", "lib/outbox.ts"];

const restrictedPaths = (file, layers) => ["error", { basePath: WEB, zones: zones(file, layers) }];

export default tseslint.config(
  {
    ignores: ["node_modules/**", "dist/**", "coverage/**"],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    languageOptions: {
      globals: { ...globals.browser },
    },
    settings: {
      // the TypeScript modules are read for their imports (no-cycle follows them), resolved as
      // tsconfig.json says ("@/" included)
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: `${WEB}tsconfig.json` })],
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // a module loaded on demand (the seeders and resets that the database open and the logout
      // run) is no cycle at load time
      "import-x/no-cycle": ["error", { ignoreExternal: true, allowUnsafeDynamicCyclicDependency: true }],
      "import-x/no-restricted-paths": restrictedPaths(null),
    },
  },
  // the route table imports the screens it routes to
  {
    files: [ROUTE_TABLE],
    rules: {
      "import-x/no-restricted-paths": restrictedPaths(
        ROUTE_TABLE,
        LAYERS.filter((l) => l.target !== "shell"),
      ),
    },
  },
  // the files with exact pairs
  ...[...new Set(EXACT_PAIRS.map((p) => p.file))].map((file) => ({
    files: [file],
    rules: { "import-x/no-restricted-paths": restrictedPaths(file) },
  })),
  {
    files: KNOWN_CYCLE,
    rules: { "import-x/no-cycle": "off" },
  },
  // code of the program never imports the test rig (tests beside their code may)
  {
    files: ["**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}", "test/**", "bench/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [{ group: ["@/test/*", "**/test/*"], message: "The test rig is for tests only." }] },
      ],
    },
  },
  // Node-side files: configuration, the build checks, the test rig and the benchmarks
  {
    files: ["*.config.{js,ts}", "buildChecks.ts", "test/**", "bench/**"],
    languageOptions: { globals: { ...globals.node } },
  },
);
