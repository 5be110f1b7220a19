// Under the tests pdf.js loads its worker module in the same thread, from the legacy build.
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const require = createRequire(import.meta.url);
export default pathToFileURL(require.resolve("pdfjs-dist/legacy/build/pdf.worker.mjs")).href;
