// Pieces of the account screens' tests: a signed-in window with scripted web answers, a screen
// rendered inside a router with its current address and history kept, and the outbox rows.
import { act, render, type RenderResult } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, Route, Routes, useLocation, useNavigate, useNavigationType } from "react-router";
import { openClient, WEB_BASE, type Client } from "./client";
import { rawDb } from "./helpers";
import { flush, goodClaims, idToken } from "./services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

export const API = WEB_BASE + "/api";

/** A window with a live access token and an id token for `sub-1` with the given claims. */
export function openAccountWindow(token = "at-1", claims: Record<string, unknown> = {}): Client {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const c = openClient();
  c.signIn(token);
  c.bridge.credentials.entries.set("ID_TOKEN", idToken(goodClaims(claims)));
  return c;
}

export interface Where {
  path: string;
  search: string;
  action: string;
}

/** Renders `element` at the address `at` (under `route`); `where` follows the router's location. */
export function renderAt(
  element: ReactElement,
  at: string,
  route = "*",
): RenderResult & { where: Where; go(to: string): Promise<void> } {
  const where: Where = { path: "", search: "", action: "" };
  let navigate: ((to: string) => void) | null = null;
  function Probe() {
    const l = useLocation();
    where.path = l.pathname;
    where.search = l.search;
    where.action = useNavigationType();
    return null;
  }
  function Driver() {
    navigate = useNavigate();
    return null;
  }
  const r = render(
    <MemoryRouter initialEntries={[at]}>
      <Routes>
        <Route path={route} element={element} />
        <Route path="*" element={null} />
      </Routes>
      <Probe />
      <Driver />
    </MemoryRouter>,
  );
  return Object.assign(r, {
    where,
    async go(to: string) {
      await act(async () => navigate?.(to));
    },
  });
}

/** The outbox rows of the window's database. */
export function outboxRows(c: Client): { id: string; kind: string; body: string; dedupe_key: string }[] {
  const db = rawDb(c.data.dbPath);
  try {
    return db.prepare("SELECT id, kind, body, dedupe_key FROM outbox ORDER BY created_at").all() as never;
  } finally {
    db.close();
  }
}

/** Lets the screen's requests and renders settle. */
export async function settle(rounds = 10): Promise<void> {
  await act(async () => {
    await flush(rounds);
  });
}
