// The seeders that end every database open, awaited in the order given. Each takes no argument and
// obtains the handle itself through getDb, which answers it at once while the seeders run. The
// content they write belongs to the screens, so the window's start-up hands them over
// (shell/wiring.ts).
type Seeder = () => Promise<void>;

let seeders: readonly Seeder[] = [];

/** Sets the seeders of every later database open, in order. */
export function setDbSeeders(list: readonly Seeder[]): void {
  seeders = [...list];
}

/** The seeders of a database open, in order. */
export function dbSeeders(): readonly Seeder[] {
  return seeders;
}
