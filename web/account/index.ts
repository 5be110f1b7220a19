// What the account area offers the shell and the other screen folders.
export { BuyCreditsModal } from "./credits/BuyCreditsModal";
export { CreditBalanceView } from "./credits/CreditBalanceView";
export { GreenAiView } from "./greenAi/GreenAiView";
export { DashboardView } from "./dashboard/DashboardView";
export { AnalyticsView } from "./analytics/AnalyticsView";
export { LogsView } from "./logs/LogsView";
export { RequestLogView } from "./logs/RequestLogView";
export { AuditLogView } from "./logs/AuditLogView";
export { RecallLogView } from "./logs/RecallLogView";
export { SavingsSplitCard } from "./savings/SavingsSplitCard";
export { formatCompactNumber, formatImpactValue, formatUsdPrecise } from "./format";
export { quotedField, csvText, csvFileName } from "./logs/csv";
