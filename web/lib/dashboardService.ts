// The dashboard's snapshot: plan, employees, API-key count, billing totals and the environment.
import { getBillingTotals, type BillingTotals } from "./analyticsService";
import { getFormulas, type GreenAiFormulas } from "./greenAiFormulas";
import { authorisedGet, finite, firstOf, isRecord, parseJson } from "./webRead";
import { useSettingsStore } from "@/store/settingsStore";

export interface PlanInfo {
  planCode: string;
  planName: string;
  employeeCount: number;
  companyName: string | null;
}

export interface EmployeeInfo {
  name: string;
  email: string;
  role: string;
  active: boolean;
}

export interface EnvironmentFigures {
  energyKwh: number;
  co2Kg: number;
  waterLiters: number;
  gpuHours: number;
  datacenterAreaM2: number;
}

export interface DashboardSnapshot {
  plan: PlanInfo | null;
  employees: EmployeeInfo[] | null;
  apiKeyCount: number | null;
  billing: BillingTotals;
  environment: EnvironmentFigures;
  fetchedAtMs: number;
}

async function getJson(path: string): Promise<unknown> {
  try {
    const res = await authorisedGet(path);
    if (!res || res.status !== 200) return undefined;
    return parseJson(res.body);
  } catch {
    return undefined;
  }
}

export async function fetchPlan(): Promise<PlanInfo | null> {
  const b = await getJson("/api/me/plan");
  if (!isRecord(b)) return null;
  const company = firstOf(b, "company_name", "companyName");
  return {
    planCode: String(firstOf(b, "plan_code", "planCode", "plan") ?? "free-plan"),
    planName: String(firstOf(b, "plan_name", "planName", "plan") ?? "Free plan"),
    employeeCount: Number(firstOf(b, "employee_count", "employeeCount") ?? 1),
    companyName: company === undefined ? null : String(company),
  };
}

export async function fetchEmployees(): Promise<EmployeeInfo[] | null> {
  const b = await getJson("/api/me/employees");
  if (!isRecord(b) || !Array.isArray(b.employees)) return null;
  return b.employees.filter(isRecord).map((e) => ({
    name: String(firstOf(e, "name", "full_name") ?? ""),
    email: String(firstOf(e, "email") ?? ""),
    role: String(firstOf(e, "role") ?? "Member"),
    active: Boolean(firstOf(e, "active", "is_active") ?? true),
  }));
}

export async function fetchApiKeyCount(): Promise<number | null> {
  const summary = await getJson("/api/me/api-keys-summary");
  if (isRecord(summary)) {
    const v = firstOf(summary, "count", "total", "active_count");
    if (v !== undefined && finite(Number(v))) return Number(v);
  }
  const keys = await getJson("/api/me/provider-keys");
  if (isRecord(keys) && Array.isArray(keys.keys)) {
    try {
      return keys.keys.length + (useSettingsStore.getState().varnApiKey ? 1 : 0);
    } catch {
      return keys.keys.length;
    }
  }
  return null;
}

/** The environmental figures of a token count by the green-AI formulas (fetched when not given). */
export async function environmentFromFormulas(tokens: number, formulas?: GreenAiFormulas): Promise<EnvironmentFigures> {
  const f = formulas ?? (await getFormulas());
  const energyKwh = tokens / f.tokensPerKwh;
  return {
    energyKwh,
    co2Kg: tokens / f.tokensPerKgCo2,
    waterLiters: tokens / f.tokensPerLiterWater,
    gpuHours: tokens / f.tokensPerGpuHour,
    datacenterAreaM2: energyKwh * f.datacenterM2PerKwh,
  };
}

export async function getDashboardSnapshot(): Promise<DashboardSnapshot> {
  const [plan, employees, apiKeyCount, billing] = await Promise.all([
    fetchPlan(),
    fetchEmployees(),
    fetchApiKeyCount(),
    getBillingTotals(),
  ]);
  const t = billing.total;
  const given = [t.energyKwh, t.co2Kg, t.waterLiters, t.gpuHours, t.datacenterAreaM2].some((v) => v !== undefined);
  const environment = given
    ? {
        energyKwh: t.energyKwh ?? 0,
        co2Kg: t.co2Kg ?? 0,
        waterLiters: t.waterLiters ?? 0,
        gpuHours: t.gpuHours ?? 0,
        datacenterAreaM2: t.datacenterAreaM2 ?? 0,
      }
    : await environmentFromFormulas(t.tokensUsed);
  return { plan, employees, apiKeyCount, billing, environment, fetchedAtMs: Date.now() };
}
