// The main layout's rules: the balance colour, the global keys, File > Export, the paste into a
// field and the menu's Ctrl keys in a rendered layout on the test rig.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "@/test/bridge";
import { closeServices, openServiceWindow, openServices, until, type ServiceSetup } from "@/test/services";
import { balanceTone } from "./balance";
import { globalKeyAction, insertIntoField } from "./menuActions";

describe("the balance colour", () => {
  it.each([
    // creditBalance, totalAvailableUsd, critical, warn → colour
    [3, 0, 1, 5, "warning"], // the total is 0: the credit balance counts
    [0.5, 12, 1, 5, "success"], // the total counts when above 0, though the amount shown is 0.5
    [0.5, 0, 1, 5, "danger"],
    [0, 0, 1, 5, "danger"],
    [1, 0, 1, 5, "warning"],
    [5, 0, 1, 5, "success"],
    [-2, 0, 1, 5, "success"], // a negative balance is not below the critical mark
    [0.5, 0, 1, null, "danger"], // critical alone still warns of danger
    [3, 0, 1, null, "success"],
    [3, 0, null, 5, "success"], // warn alone does nothing
    [0.5, 0, null, null, "success"],
  ] as const)("balance %s, total %s, thresholds %s/%s → %s", (credit, total, critical, warn, tone) => {
    expect(balanceTone(credit, total, critical, warn)).toBe(tone);
  });
});

describe("the global keys", () => {
  const key = (
    k: string,
    mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {},
    target: EventTarget | null = document.body,
  ) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    target,
    ...mods,
  });
  const textarea = document.createElement("textarea");
  const input = document.createElement("input");
  const editable = document.createElement("div");
  editable.contentEditable = "true";
  Object.defineProperty(editable, "isContentEditable", { value: true });

  it.each([
    ["Ctrl+N", key("N", { ctrlKey: true }), "new"],
    ["Ctrl+n", key("n", { ctrlKey: true }), "new"],
    ["Ctrl+1", key("1", { ctrlKey: true }), "/chat"],
    ["Ctrl+2", key("2", { ctrlKey: true }), "/lab"],
    ["Ctrl+3", key("3", { ctrlKey: true }), "/knowledge"],
    ["Ctrl+4", key("4", { ctrlKey: true }), "/analytics"],
    ["Ctrl+5 (no menu shows it)", key("5", { ctrlKey: true }), "/dashboard"],
    ["Ctrl+6", key("6", { ctrlKey: true }), "/credit-balance"],
    ["Ctrl+Q", key("q", { ctrlKey: true }), "exit"],
    ["Ctrl+7", key("7", { ctrlKey: true }), null],
    ["Ctrl+Shift+1", key("!", { ctrlKey: true, shiftKey: true }), null],
    ["Ctrl+Alt+2", key("2", { ctrlKey: true, altKey: true }), null],
    ["Super+N (the desktop's key)", key("n", { metaKey: true }), null],
    ["plain N", key("n"), null],
    ["Ctrl+N in a text area", key("n", { ctrlKey: true }, textarea), null],
    ["Ctrl+3 in an input", key("3", { ctrlKey: true }, input), null],
    ["Ctrl+Q in an editable element", key("q", { ctrlKey: true }, editable), null],
  ])("%s", (_name, e, action) => {
    expect(globalKeyAction(e)).toBe(action);
  });
});

describe("paste into a field", () => {
  it.each([
    ["replaces the selection", "hello world", 6, 11, "there", "hello there", 11],
    ["inserts at the caret", "ab", 1, 1, "XY", "aXYb", 3],
    ["at the end", "ab", 2, 2, "!", "ab!", 3],
  ])("%s", (_name, value, start, end, text, result, caret) => {
    const field = document.createElement("input");
    document.body.append(field);
    field.value = value;
    field.setSelectionRange(start, end);
    const seen: string[] = [];
    document.body.addEventListener("input", () => seen.push(field.value), { once: true });
    insertIntoField(field, text);
    expect(field.value).toBe(result);
    expect(field.selectionStart).toBe(caret);
    // the event bubbles so that the field's owner sees the change
    expect(seen).toEqual([result]);
    field.remove();
  });
});

// --- the layout on the test rig -------------------------------------------------------------

let setup: ServiceSetup;
let alerts: string[];

beforeEach(async () => {
  setup = await openServices();
  alerts = [];
  window.alert = (m?: unknown) => void alerts.push(String(m));
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await closeServices(setup);
});

function Where({ seen }: { seen: string[] }) {
  const l = useLocation();
  seen.push(l.pathname + l.search + l.hash);
  return null;
}

async function layout(path = "/dashboard") {
  const { AppRoutes } = await import("@/shell/routes");
  setup.w.settings.useSettingsStore.setState({ isConnectedToTolmar: true, welcomeCompleted: true });
  const seen: string[] = [];
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <AppRoutes />
        <Where seen={seen} />
      </MemoryRouter>,
    );
  });
  return { at: () => seen[seen.length - 1] };
}

async function chooseMenu(menu: string, entry: string) {
  await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: menu })));
  await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: new RegExp("^" + entry) })));
}

describe("the menu bar in the layout", () => {
  it("Ctrl+N starts a conversation and opens the chat, but not while typing; Ctrl+5 opens the dashboard", async () => {
    const { useChatStore } = await import("@/store/chatStore");
    const view = await layout("/lab");
    const field = document.createElement("textarea");
    document.body.append(field);
    await act(async () => fireEvent.keyDown(field, { key: "n", ctrlKey: true }));
    expect(useChatStore.getState().conversations).toHaveLength(0);
    expect(view.at()).toBe("/lab");
    await act(async () => fireEvent.keyDown(window, { key: "5", ctrlKey: true }));
    expect(view.at()).toBe("/dashboard");
    await act(async () => fireEvent.keyDown(window, { key: "n", ctrlKey: true }));
    const chat = useChatStore.getState();
    expect(chat.conversations).toHaveLength(1);
    expect(chat.conversations[0].title).toBe("New conversation");
    expect(chat.activeConversationId).toBe(chat.conversations[0].id);
    expect(view.at()).toBe("/chat");
    field.remove();
  });

  it("View and Help entries go to their screens; About names the product and the front end's version", async () => {
    const view = await layout();
    await chooseMenu("View", "Models");
    expect(view.at()).toBe("/settings?tab=models");
    await chooseMenu("Help", "Keyboard shortcuts");
    expect(view.at()).toBe("/help#shortcuts");
    await chooseMenu("Help", "About");
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toMatch(
      /^Vuro Zerore v1\.53\.109\n\nLLM traffic control through ORVEK\n\n© Tolmar AS\nhttps:\/\/tolmar\.example/,
    );
  });

  it("File > Export: no conversation, a cancelled dialog, a written file, a failed write", async () => {
    const { useChatStore } = await import("@/store/chatStore");
    await layout();
    await chooseMenu("File", "Export");
    expect(alerts).toEqual(["No conversation is open. Open one to export it."]);

    const conv = {
      id: "c1",
      title: "Q3: plan/ideas!",
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-01T00:00:00.000Z",
    };
    const msg = (id: string, convId: string) => ({
      id,
      convId,
      role: "user" as const,
      content: id,
      ts: "2026-01-01T00:00:01.000Z",
      tokensSaved: 0,
      recallCount: 0,
    });
    useChatStore.setState({
      conversations: [conv],
      activeConversationId: "c1",
      messages: [msg("m1", "c1"), msg("x", "other"), msg("m2", "c1")],
    });

    // the dialog answers in turn: cancel, a path, a path in a folder that does not exist
    const target = join(setup.data.dir, "out.json");
    const missing = join(setup.data.dir, "no-such-folder", "out.json");
    const w = await openServiceWindow({
      dataDir: setup.data.dir,
      program: setup.program,
      dialogAnswers: [null, target, missing],
    });
    installBridge(w.bridge);
    const writes = () => w.bridge.calls.filter((c) => c.cmd === "write_text_file");

    await chooseMenu("File", "Export");
    await until(() => w.bridge.calls.some((c) => c.cmd === "plugin:dialog|save"), "the save dialog");
    expect(w.bridge.calls.find((c) => c.cmd === "plugin:dialog|save")?.args).toEqual({
      options: { defaultPath: "Q3-plan-ideas-.json", filters: [{ name: "JSON", extensions: ["json"] }] },
    });
    expect(writes()).toHaveLength(0);

    // an answer being typed is exported with the text typed so far
    useChatStore.getState().typeIntoMessage("m2", ", typed on");
    await chooseMenu("File", "Export");
    await until(() => writes().length === 1, "the write");
    const text = readFileSync(target, "utf8");
    const record = JSON.parse(text);
    expect(Object.keys(record)).toEqual(["conversation", "messages", "exportedAt"]);
    expect(record.conversation).toEqual(conv);
    expect(record.messages.map((m: { id: string }) => m.id)).toEqual(["m1", "m2"]);
    expect(record.messages.map((m: { content: string }) => m.content)).toEqual(["m1", "m2, typed on"]);
    expect(new Date(record.exportedAt).toISOString()).toBe(record.exportedAt);
    expect(text).toContain('\n  "conversation": {\n    "id": "c1"');

    await chooseMenu("File", "Export");
    await until(() => alerts.length === 2, "the failure's alert");
    expect(alerts[1]).toBe(`Error: Failed to write ${missing}: ENOENT`);
  });

  it("the sidebar: none on the chat; a collapse that persists; the billing entry is current on /settings without a tab", async () => {
    const s = setup.w.settings.useSettingsStore;
    await layout("/settings");
    expect(screen.getByRole("button", { name: "Billing" }).getAttribute("aria-current")).toBe("page");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Collapse sidebar" })));
    expect(s.getState().sidebarCollapsed).toBe(true);
    expect(JSON.parse(localStorage.getItem("vhx-settings") ?? "{}").state.sidebarCollapsed).toBe(true);
    expect(screen.queryByText("Expand all groups")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Chat" })));
    expect(document.querySelector("nav[data-vhx-sidebar]")).toBeNull();
  });
});
