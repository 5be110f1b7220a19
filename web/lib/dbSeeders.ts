// The seeders that end every database open, awaited in this order. Each takes no argument and
// obtains the handle itself through getDb, which answers it at once while the seeders run.
//
// The built-in help content comes first, then the lab test definitions; each service is loaded on
// demand.
export const DB_SEEDERS: ReadonlyArray<() => Promise<void>> = [
  async () => (await import("@/shell/help/helpService")).seedHelpContent(),
  async () => (await import("@/lab/labTestService")).seedLabTestDefinitions(),
];
