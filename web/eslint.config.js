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
 * The direction of imports, in one place (paths relative to web/), from the ground up:
 *   store/settingsStore  the settings store: the ground. It imports no service, no other store and
 *                        no screen; of lib only lib/endpoints (the fixed addresses, which import
 *                        nothing of ours)
 *   lib                  services: import the settings store, no other store and no screen folder
 *   store                the other stores: import lib and the settings store, no screen folder
 *   shell, chat, account, lab (the screen folders) import store and lib
 *   chat, account and lab reach each other only through an index module (the folder's own
 *     index.ts, or the index.ts of one of its families, e.g. account/billing/index.ts)
 *   the app root's two lists of screens are the modules of the shell that import screens: the route
 *     table, shell/routes.tsx, and the start-up wiring, shell/wiring.ts (the screens' database seeders)
 * What a service must do on a change above it is wired at start-up: the service follows the
 * settings store (`subscribe`), or is handed a callback or a list (the catalog poll's reload, the
 * stores' logout resets, the screens' seeders). Where a screen's own interface needs a link against
 * the direction, the exact pair goes into EXACT_PAIRS with its reason: one file and the one module
 * it may import (no extension), never a folder.
 */
const SUBSYSTEMS = ["chat", "account", "lab"];
const SCREENS = ["shell", ...SUBSYSTEMS];
const ROUTE_TABLE = "shell/routes.tsx";
const SCREEN_LISTS = [ROUTE_TABLE, "shell/wiring.ts"];
const SETTINGS_STORE = "store/settingsStore";

const LAYERS = [
  {
    target: SETTINGS_STORE,
    from: ["lib", "store"],
    except: ["lib/endpoints.{ts,tsx}", `${SETTINGS_STORE}/**`],
    message: "The settings store imports no service and no other store.",
  },
  {
    target: "lib",
    from: ["store", ...SCREENS],
    except: [`${SETTINGS_STORE}/**`],
    message: "lib imports no store but the settings store, and no screen folder.",
  },
  { target: "store", from: SCREENS, message: "A store imports no screen folder." },
  ...SUBSYSTEMS.map((name) => ({
    target: name,
    from: SUBSYSTEMS.filter((other) => other !== name),
    publicSurface: true,
    message: "chat, account and lab import each other only through an index module.",
  })),
  {
    target: "shell",
    from: SUBSYSTEMS,
    message: `Only the route table (${ROUTE_TABLE}) and the start-up wiring import screens.`,
  },
];

const EXACT_PAIRS = [
  // the layout mounts the buy-credits dialog, reachable from every screen
  { file: "shell/layout/MainLayout.tsx", imports: "account/credits/BuyCreditsModal" },
  // File > Export writes the chat's own export record
  { file: "shell/layout/menuActions.ts", imports: "chat/export" },
  // the welcome screen stores the payment choice and shows the savings-split card of the account screens
  { file: "shell/welcome/GetStartedView.tsx", imports: "account/customerType" },
  { file: "shell/welcome/GetStartedView.tsx", imports: "account/savings/SavingsSplitCard" },
];

/** The zones of import-x/no-restricted-paths for one file (or for every file without a pair). */
function zones(file, layers = LAYERS) {
  const allowed = EXACT_PAIRS.filter((p) => p.file === file).map((p) => p.imports);
  return layers.flatMap(({ target, from, except = [], publicSurface, message }) =>
    from.map((folder) => ({
      target: `${target}/**`,
      from: `${folder}/**`,
      except: [
        ...except.filter((e) => e.startsWith(`${folder}/`)),
        ...(publicSurface ? [`${folder}/index.{ts,tsx}`, `${folder}/*/index.{ts,tsx}`] : []),
        ...allowed.filter((a) => a.startsWith(`${folder}/`)).map((a) => `${a}.{ts,tsx}`),
      ],
      message,
    })),
  );
}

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
      // no cycle at all, loaded on demand or not
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
      "import-x/no-restricted-paths": restrictedPaths(null),
    },
  },
  // the route table imports the screens it routes to, the start-up wiring their seeders
  ...SCREEN_LISTS.map((file) => ({
    files: [file],
    rules: {
      "import-x/no-restricted-paths": restrictedPaths(
        file,
        LAYERS.filter((l) => l.target !== "shell"),
      ),
    },
  })),
  // the files with exact pairs
  ...[...new Set(EXACT_PAIRS.map((p) => p.file))].map((file) => ({
    files: [file],
    rules: { "import-x/no-restricted-paths": restrictedPaths(file) },
  })),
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
