// The package's own types are not reached through its "exports" under this module resolution.
declare module "dom-accessibility-api" {
  export function computeAccessibleName(root: Element): string;
}
