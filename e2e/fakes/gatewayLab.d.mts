// Types of the lab gateway for the front end's tests.
export interface LabRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string | null;
}
export interface LabAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
}
export interface LabLogEntry {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string | null;
  json: unknown;
  status: number | "held" | null;
  turn: number | null;
}
export type Spelling = "first" | "fallback" | "empty-first" | "absent";
export type MemorySeries = "plateau" | "growing" | "late-only" | "none";
export interface HealthAnswer {
  status: number;
  headers?: Record<string, string>;
  body?: unknown;
  echoAuthorization?: boolean;
}
export interface GatewayLab {
  log: LabLogEntry[];
  turns: number;
  auth: { keys: Set<string>; tokens: Set<string>; isLiveToken: ((token: string | undefined) => boolean) | null };
  compression: number;
  compressedCap: number | null;
  spelling: Partial<Record<keyof typeof FIGURE_HEADERS, Spelling>>;
  memory: {
    series: MemorySeries | Partial<Record<"oracle" | "pinned" | "memoryKb", MemorySeries>>;
    fields: string[];
    lateFrom: number;
  };
  billing: { listPer1k: number; customerShare: number; drift: number; requestId: boolean; tier: string };
  bypass: "honoured" | "ignored" | "cheaper";
  recall: { keyedBy: "session" | "user" | "none"; window: number };
  failures: { turn: number; status: number; body?: unknown }[];
  replies: { turn: number; content: string }[];
  holds: ({ path: string } | { turn: number })[];
  headers: Record<string, string | number | null>;
  headersByTurn: ((turn: number) => Record<string, string | number | null> | null | undefined) | null;
  health: Record<string, HealthAnswer>;
  readonly heldCount: number;
  release(): void;
  handle(request: LabRequest): LabAnswer | Promise<LabAnswer>;
}
export declare const FIGURE_HEADERS: Record<
  | "original"
  | "compressed"
  | "saved"
  | "ratio"
  | "recall"
  | "charge"
  | "gross"
  | "customerSavings"
  | "profit"
  | "listprice"
  | "requestId"
  | "tier"
  | "latency"
  | "oracle"
  | "pinned"
  | "memoryKb",
  string[]
>;
export declare function createGatewayLab(): GatewayLab;
export declare function labHttp(
  lab: GatewayLab,
  others?: Record<string, (req: LabRequest) => LabAnswer | Promise<LabAnswer>>,
): (req: LabRequest) => LabAnswer | Promise<LabAnswer>;
