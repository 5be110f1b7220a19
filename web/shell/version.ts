// The front end's own version: its package manifest's (the program's version is another one).
import manifest from "../package.json";

export const FRONTEND_VERSION: string = manifest.version;
