// The automatic top-up card against scripted web answers and the real outbox table: which
// failure text each answer gives, which answers are queued, and how a direct success and a
// failing journal are handled.
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Client } from "@/test/client";
import { rawDb } from "@/test/helpers";
import { json } from "@/test/services";
import { API, openAccountWindow, outboxRows, renderAt, settle } from "@/test/account";

const URL = API + "/me/autotopup";
let c: Client;

beforeEach(() => {
  c = openAccountWindow();
});
afterEach(async () => {
  cleanup();
  await c.close();
});

async function showCard(getBody: unknown = { enabled: false, trigger_usd: 5 }) {
  // the database (and its outbox table) is open, as after the program's start
  await (await import("@/lib/db")).getDb();
  c.web.on("GET", URL, json(200, getBody));
  const { AutoTopupSettings } = await import("./AutoTopupSettings");
  const r = renderAt(<AutoTopupSettings />, "/settings");
  await settle();
  return r;
}

const toggle = async () => {
  fireEvent.click(screen.getByRole("button", { name: /Turn (on|off)/ }));
  await settle(30);
};

describe("a refused or failed write", () => {
  const table: { name: string; answer: () => ReturnType<typeof json>; text: string; queued: boolean }[] = [
    {
      name: "400 no_prior_purchase",
      answer: () => json(400, { error: "no_prior_purchase", message: "ignored" }),
      text: "You must make a manual top-up first so we have a stored payment method.",
      queued: false,
    },
    { name: "401", answer: () => json(401, ""), text: "Session expired. Sign in again and retry.", queued: false },
    {
      name: "404",
      answer: () => json(404, { message: "nope" }),
      text: "Auto top-up is not yet available on the server. Try again later.",
      queued: false,
    },
    { name: "425 empty", answer: () => json(425, ""), text: "Could not save. Try again. (HTTP 425)", queued: false },
    {
      name: "409 with a message",
      answer: () => json(409, { message: "Card expired" }),
      text: "Card expired",
      queued: false,
    },
    { name: "302", answer: () => json(302, "moved"), text: "Could not save. Try again. (HTTP 302)", queued: false },
    {
      name: "503 with a message",
      answer: () => json(503, { Message: "Maintenance" }),
      text: "Maintenance",
      queued: true,
    },
    { name: "503 empty", answer: () => json(503, ""), text: "Could not save. Try again. (HTTP 503)", queued: true },
    { name: "408", answer: () => json(408, "not json"), text: "Could not save. Try again. (HTTP 408)", queued: true },
    { name: "429", answer: () => json(429, { error: 7, message: "Slow down" }), text: "Slow down", queued: true },
    {
      name: "the request does not go out",
      answer: () => {
        throw "Request failed: connection refused";
      },
      text: "No connection to Tolmar. Check your network and retry.",
      queued: true,
    },
  ];
  for (const row of table)
    it(row.name + (row.queued ? ": shown and queued" : ": shown, nothing queued"), async () => {
      await showCard();
      c.web.on("PUT", URL, row.answer);
      await toggle();
      expect((await screen.findByRole("alert")).textContent).toBe(row.text);
      // the switch stays as the server had it
      expect(screen.getByRole("button", { name: "Turn on" })).toBeTruthy();
      const rows = outboxRows(c);
      if (row.queued) {
        expect(rows).toHaveLength(1);
        expect(rows[0]).toMatchObject({ kind: "autotopup", dedupe_key: "autotopup" });
        expect(JSON.parse(rows[0].body)).toEqual({ enabled: true });
      } else expect(rows).toHaveLength(0);
      const put = c.web.requests("PUT", URL)[0];
      expect(JSON.parse(put.body as string)).toEqual({ enabled: true });
      expect(put.headers).toMatchObject({ Authorization: "Bearer at-1", "Content-Type": "application/json" });
    });

  it("on then off while offline leaves one row, the last choice; a direct success then clears it", async () => {
    await showCard({ enabled: false, trigger_usd: 5 });
    c.web.on("PUT", URL, json(503, ""));
    await toggle();
    await screen.findByRole("alert");
    // the card keeps the server's state, so the second click asks for "on" again: script a state change
    c.web.on("GET", URL, json(200, { enabled: true, trigger_usd: 5 }));
    cleanup();
    await showCard({ enabled: true, trigger_usd: 5 });
    await toggle();
    await screen.findByRole("alert");
    const rows = outboxRows(c);
    expect(rows).toHaveLength(1);
    expect(JSON.parse(rows[0].body)).toEqual({ enabled: false });
    c.web.on("PUT", URL, json(200, { enabled: true }));
    await toggle();
    expect(await screen.findByText("Saved")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Turn on" })).toBeTruthy();
    expect(outboxRows(c)).toHaveLength(0);
  });

  it("a journal that cannot store the row shows the network text and leaves the button usable", async () => {
    await showCard();
    const db = rawDb(c.data.dbPath);
    db.exec("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    db.close();
    c.web.on("PUT", URL, json(500, ""));
    await toggle();
    expect((await screen.findByRole("alert")).textContent).toBe(
      "No connection to Tolmar. Check your network and retry.",
    );
    const button = screen.getByRole("button", { name: "Turn on" }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    expect(c.log.lines.some((l) => l.startsWith("[AutoTopupSettings] save failed:"))).toBe(true);
  });

  it("without a token nothing is sent or queued", async () => {
    const { saveAutoTopup } = await import("./autoTopup");
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await saveAutoTopup(true)).toEqual({ ok: false, status: 0, error: "no_token" });
    expect(c.web.requests("PUT", URL)).toHaveLength(0);
  });
});

describe("the read", () => {
  const forms: [string, unknown, { enabled: boolean; triggerUsd: number } | null][] = [
    ["snake case", { enabled: true, trigger_usd: 7.5 }, { enabled: true, triggerUsd: 7.5 }],
    ["Pascal case", { Enabled: true, TriggerUsd: 9 }, { enabled: true, triggerUsd: 9 }],
    [
      "snake wins over Pascal",
      { enabled: false, Enabled: true, trigger_usd: 3, TriggerUsd: 9 },
      { enabled: false, triggerUsd: 3 },
    ],
    [
      "a null snake key falls back",
      { enabled: null, Enabled: true, trigger_usd: null, TriggerUsd: 4 },
      { enabled: true, triggerUsd: 4 },
    ],
    ["nothing given", {}, { enabled: false, triggerUsd: 0 }],
    ["no object", [1, 2], null],
  ];
  it.each(forms)("%s", async (_, body, want) => {
    c.web.on("GET", URL, json(200, body));
    const { fetchAutoTopup } = await import("./autoTopup");
    expect(await fetchAutoTopup()).toEqual(want);
  });

  it("a non-positive trigger shows the billing settings' one and warns; in kroner at 9.25", async () => {
    await showCard({ enabled: true, trigger_usd: 0 });
    expect(screen.getByText(/When your balance drops below \$5\.0000, we automatically buy \$15\.0000/)).toBeTruthy();
    expect(
      c.log.lines.some((l) =>
        l.includes("[AutoTopupSettings] KQ1 returned non-positive triggerUsd=0; using billing-settings default 5"),
      ),
    ).toBe(true);
    const { useSettingsStore } = await import("@/store/settingsStore");
    const { act } = await import("@testing-library/react");
    act(() => useSettingsStore.getState().setCurrency("nok"));
    // each amount in one piece: no line break between the figure and "kr"
    const asShown = { normalizer: (text: string) => text };
    expect(screen.getByText(/below 46\.2500\u00a0kr, we automatically buy 138\.7500\u00a0kr/, asShown)).toBeTruthy();
    for (const label of ["When the balance drops below", "Top up with"])
      expect(screen.getByText(new RegExp(label)).querySelector("span")?.className).toMatch(/whitespace-nowrap/);
  });

  it("a 404 hides the card", async () => {
    c.web.on("GET", URL, json(404, ""));
    const { AutoTopupSettings } = await import("./AutoTopupSettings");
    const r = renderAt(<AutoTopupSettings />, "/settings");
    await settle();
    expect(r.container.textContent).toBe("");
  });
});
