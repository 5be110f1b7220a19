// The charts' colours by theme: grid, axes and tooltip.
export interface ChartTheme {
  grid: string;
  axis: string;
  tooltip: { background: string; color: string; border: string };
}

export function chartTheme(theme: string, tooltipLight = "#fff"): ChartTheme {
  const dark = theme !== "light";
  const grid = dark ? "#21262d" : "#d0d7de";
  return {
    grid,
    axis: dark ? "#7d8590" : "#656d76",
    tooltip: { background: dark ? "#161b22" : tooltipLight, color: dark ? "#e6edf3" : "#1f2328", border: grid },
  };
}

/** The tooltip's box style of a chart in that theme. */
export function tooltipStyle(c: ChartTheme) {
  return {
    contentStyle: {
      fontSize: 11,
      background: c.tooltip.background,
      color: c.tooltip.color,
      border: "1px solid " + c.tooltip.border,
      borderRadius: 6,
    },
    labelStyle: { color: c.tooltip.color },
    itemStyle: { color: c.tooltip.color },
  };
}

export const SERIES = { accent: "#00b4d8", green: "#3fb950", red: "#f85149" } as const;
