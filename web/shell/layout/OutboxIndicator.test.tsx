// The outbox indicator's count every 5 s: shown while the window is visible, not read while it is
// hidden, and read again at once when the window shows.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeServices, flush, openServices, until, fakeTimers, type ServiceSetup } from "@/test/services";

let setup: ServiceSetup;
let hidden = false;

beforeEach(async () => {
  setup = await openServices();
  hidden = false;
  vi.spyOn(document, "hidden", "get").mockImplementation(() => hidden);
});

afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  await closeServices(setup);
});

const countReads = () =>
  setup.w.bridge.calls.filter((c) => c.cmd === "plugin:sql|select" && /FROM outbox/i.test(String(c.args.query))).length;

const enqueue = (n: number) =>
  setup.w.outbox.enqueueOutbox({ endpoint: `/api/me/settings/${n}`, method: "PUT", body: { n }, kind: "settings" });

describe("the outbox indicator", () => {
  it("counts every 5 s while shown, reads nothing while hidden, and counts at once when shown again", async () => {
    await enqueue(1);
    fakeTimers();
    const { OutboxIndicator } = await import("./OutboxIndicator");
    await act(async () => {
      render(<OutboxIndicator collapsed={false} />);
    });
    await until(() => screen.queryByText("1 sync pending") !== null, "the first count");

    // visible: one more count after 5 s
    let before = countReads();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    await flush();
    expect(countReads()).toBeGreaterThan(before);

    // hidden: 30 s without a read, though a second row arrives
    hidden = true;
    await enqueue(2);
    before = countReads();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await flush();
    expect(countReads()).toBe(before);
    expect(screen.queryByText("1 sync pending")).not.toBeNull();

    // shown again: the count is read at once, without waiting for the next tick
    hidden = false;
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await until(() => screen.queryByText("2 sync pending") !== null, "the count after showing");
  });
});
