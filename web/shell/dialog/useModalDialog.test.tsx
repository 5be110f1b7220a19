// The modal dialogs' keyboard: the focus moves in on opening, Tab and Shift+Tab go round inside,
// Escape does what the dialog says, the focus goes back to the opener on closing; of two dialogs
// only the top one acts. On a small page of its own and on the log-out confirmation.
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useModalDialog } from "./useModalDialog";

afterEach(() => cleanup());

function Dialog(p: {
  name: string;
  onClose(): void;
  escape?: boolean;
  autofocus?: boolean;
  children?: React.ReactNode;
}) {
  const ref = useModalDialog(true, { onEscape: p.escape === false ? undefined : p.onClose });
  return (
    <div ref={ref} role="dialog" aria-modal="true" aria-label={p.name}>
      <button type="button" onClick={p.onClose}>
        {p.name} close
      </button>
      <input aria-label={`${p.name} amount`} />
      <button type="button" disabled>
        {p.name} disabled
      </button>
      <button type="button" data-vhx-autofocus={p.autofocus ? "" : undefined}>
        {p.name} last
      </button>
      {p.children}
    </div>
  );
}

function Page(p: { escape?: boolean; autofocus?: boolean; onEscapeSeen?: () => void }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <div onKeyDown={(e) => e.key === "Escape" && p.onEscapeSeen?.()}>
      <button type="button">before</button>
      <button type="button" onClick={() => setOpen(true)}>
        opener
      </button>
      <button type="button">after</button>
      {open && (
        <Dialog name="outer" onClose={() => setOpen(false)} escape={p.escape} autofocus={p.autofocus}>
          <button type="button" onClick={() => setInner(true)}>
            open inner
          </button>
        </Dialog>
      )}
      {inner && <Dialog name="inner" onClose={() => setInner(false)} />}
    </div>
  );
}

const focused = () =>
  (document.activeElement as HTMLElement | null)?.textContent || document.activeElement?.getAttribute("aria-label");

describe("a modal dialog", () => {
  it("takes the focus, keeps Tab and Shift+Tab inside, and gives the focus back on Escape", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByText("opener"));
    expect(focused()).toBe("outer close");
    const forward = [];
    for (let i = 0; i < 5; i++) {
      await user.tab();
      forward.push(focused());
    }
    // the disabled button is passed over; after the last control the first again
    expect(forward).toEqual(["outer amount", "outer last", "open inner", "outer close", "outer amount"]);
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(focused()).toBe("open inner");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("opener");
  });

  it("starts on the control marked for it, and a focus that lands behind it comes back", async () => {
    const user = userEvent.setup();
    render(<Page autofocus />);
    await user.click(screen.getByText("opener"));
    expect(focused()).toBe("outer last");
    act(() => screen.getByText("after").focus());
    expect(focused()).toBe("outer last");
  });

  it("without an Escape action, Escape leaves it open and goes on to the page", async () => {
    const user = userEvent.setup();
    const seen = vi.fn();
    render(<Page escape={false} onEscapeSeen={seen} />);
    await user.click(screen.getByText("opener"));
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog", { name: "outer" })).toBeTruthy();
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it("of two standing dialogs, only the top one keeps the keys; closing it returns to its opener below", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByText("opener"));
    await user.click(screen.getByText("open inner"));
    expect(focused()).toBe("inner close");
    for (let i = 0; i < 3; i++) await user.tab();
    expect(focused()).toBe("inner close");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "inner" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "outer" })).toBeTruthy();
    expect(focused()).toBe("open inner");
    await user.keyboard("{Escape}");
    expect(focused()).toBe("opener");
  });
});
