// Placeholder for the automatic top-up card, which the settings screens build at this path;
// the credit balance screen shows it between its actions and the savings card.
export function AutoTopupSettings() {
  return null;
}
