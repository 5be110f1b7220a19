// The buy-credits dialog, shown from the settings store's state once it is built; until then nothing.
export function BuyCreditsModal() {
  return null;
}
