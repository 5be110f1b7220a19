// The page-help drawer, opened with F1 or the title bar's help button; until it is built it shows nothing.
export function PageHelpDrawer() {
  return null;
}
