import { FlaskConical, SlidersHorizontal, Target, Zap } from "lucide-react";

/** A test's icon at 16 px in the accent colour; an unknown name draws the flask. */
export function LabTestIcon({ icon }: { icon: string }) {
  const props = { size: 16, className: "shrink-0 text-varn-accent", "aria-hidden": true } as const;
  switch (icon) {
    case "target":
      return <Target {...props} />;
    case "zap":
      return <Zap {...props} />;
    case "sliders-horizontal":
      return <SlidersHorizontal {...props} />;
    default:
      return <FlaskConical {...props} />;
  }
}
