// The records the program keeps: the chat's and the knowledge base's, which the chat creates and the
// repository stores, and a lab run's result, which the lab store keeps.

/** One recalled snippet that the gateway reports for an answer. */
export interface RecallSource {
  snippet: string;
  turnNumber?: number;
  score?: number;
  ts?: string;
}

/** The gateway's trust-verification block; every field is optional when read from a body. */
export interface QrvData {
  confidence?: number;
  level?: string;
  sources?: Record<string, unknown>[];
  sourceCount?: number;
  sourcesStatus?: "validated" | "available" | "unavailable";
  alignment?: string;
  alignmentChecks?: { name?: string; status?: string; value?: number }[];
  processId?: string;
  processSteps?: string[];
  compliance?: "ok" | "failed" | "not_applicable";
  status?: "verified" | "partial" | "failed";
  source?: string;
  trust?: "high" | "medium" | "low" | "critical";
  qrvVersion?: string;
  dataSource?: "training-data" | "orvek-memory" | "mixed";
  dataSourceLabel?: string;
  dataSourceBreakdown?: { orvek_pct?: number; training_pct?: number };
}

export interface Conversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  /** false once retitled by hand; absent or true: may still get an automatic title */
  autoTitled?: boolean;
}

export type MessageRole = "user" | "assistant";
export type GatewayMode = "normal" | "passive" | "first-turn" | "passthrough" | "degraded";

export interface ChatMessage {
  id: string;
  convId: string;
  role: MessageRole;
  content: string;
  ts: string;
  modelUsed?: string;
  tokensSaved: number;
  tokensSavedCustomer?: number;
  tokensSavedTolmar?: number;
  originalTokens?: number;
  compressedTokens?: number;
  compressionRatio?: number;
  recallCount: number;
  recallKeywords?: string[];
  recallSources?: RecallSource[];
  customerCharge?: number;
  grossSavings?: number;
  customerSavings?: number;
  tolmarProfit?: number;
  bonusBurn?: number;
  costWithVarn?: number;
  costWithoutVarn?: number;
  listpriceUsd?: number;
  tier?: string;
  enterpriseDiscountPctApplied?: number;
  customerType?: "api" | "credit";
  balanceAfter?: number | null;
  balanceEstimated?: boolean;
  mode?: GatewayMode;
  /** kept in memory only, never stored */
  billingDegradedReason?: string;
  firstTurn?: boolean;
  requestId?: string;
  routingReason?: string;
  qrvData?: QrvData;
}

export interface KnowledgeDoc {
  id: string;
  filename: string;
  content: string;
  pinned: boolean;
  createdAt: string;
}

// --- the lab ------------------------------------------------------------------------------

export interface LabTestMetric {
  name: string;
  value: number;
  unit?: string;
}

export interface LabTestChartPoint {
  series: string;
  x: number;
  y: number;
}

/** A run's result as the runner answers it to the screen. */
export interface LabRunResult {
  ok: boolean;
  output: string;
  durationMs: number;
  verdict?: string;
  verdictNb?: string;
  metrics?: LabTestMetric[];
  chart?: LabTestChartPoint[];
}
