// Shown from the settings store's state once the banner is built; until then it shows nothing.
export function UpdateBanner() {
  return null;
}
