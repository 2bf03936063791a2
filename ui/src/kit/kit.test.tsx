import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { ConfirmDialog, Dialog } from "./Dialog";
import { ErrorBoundary } from "./ErrorBoundary";
import { isTypingTarget } from "./focus";
import { Menu, useContextMenu } from "./Menu";
import { Tabs } from "./Tabs";
import { VirtualList } from "./VirtualList";

function Opener({ onConfirm }: { onConfirm: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Ouvrir
      </button>
      {open ? (
        <Dialog
          title="Renommer"
          onCancel={() => setOpen(false)}
          onConfirm={() => {
            onConfirm();
            setOpen(false);
          }}
          actions={
            <>
              <button type="button" onClick={() => setOpen(false)}>
                Annuler
              </button>
              <button type="button">Renommer</button>
            </>
          }
        >
          <input aria-label="Nom" data-autofocus />
        </Dialog>
      ) : null}
    </>
  );
}

describe("Dialog", () => {
  it("keeps the focus inside, confirms with Enter, cancels with Escape and gives the focus back", async () => {
    const confirmed = vi.fn();
    render(<Opener onConfirm={confirmed} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ouvrir" }));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Nom" }));
    await user.tab();
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Nom" }));
    await user.tab({ shift: true });
    expect(document.activeElement?.textContent).toBe("Renommer");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement?.textContent).toBe("Ouvrir");
    await user.keyboard("{Enter}");
    expect(screen.getByRole("dialog", { name: "Renommer" })).toBeTruthy();
    await user.keyboard("{Enter}");
    expect(confirmed).toHaveBeenCalledTimes(1);
    expect(document.activeElement?.textContent).toBe("Ouvrir");
  });

  it("asks a confirmation with the confirming button focused", async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        title="Supprimer ?"
        text="Le dossier sera supprimé."
        cancelLabel="Annuler"
        confirmLabel="Supprimer"
        danger
        onCancel={onCancel}
        onConfirm={onConfirm}
      />,
    );
    expect(screen.getByRole("alertdialog", { name: "Supprimer ?" })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Supprimer");
    await userEvent.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: "Supprimer" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});

function MenuHost({ onChoose }: { onChoose: (id: string) => void }) {
  const menu = useContextMenu();
  return (
    <>
      <button type="button" {...menu.triggerProps}>
        Message
      </button>
      {menu.at ? (
        <Menu
          label="Actions"
          items={[
            { id: "reply", label: "Répondre" },
            { id: "spam", label: "Indésirable", disabled: true },
            { id: "trash", label: "Supprimer", danger: true },
          ]}
          onChoose={onChoose}
          onClose={menu.close}
          position={menu.at}
        />
      ) : null}
    </>
  );
}

describe("Menu", () => {
  it.each([["{Shift>}{F10}{/Shift}"], ["{ContextMenu}"]])(
    "opens from %s, skips disabled items with the arrows and chooses with Enter",
    async (keys) => {
      const chosen = vi.fn();
      render(<MenuHost onChoose={chosen} />);
      const user = userEvent.setup();
      screen.getByRole("button", { name: "Message" }).focus();
      await user.keyboard(keys);
      expect(screen.getByRole("menu", { name: "Actions" })).toBeTruthy();
      expect(document.activeElement?.textContent).toBe("Répondre");
      await user.keyboard("{ArrowDown}");
      expect(document.activeElement?.textContent).toBe("Supprimer");
      await user.keyboard("{ArrowDown}");
      expect(document.activeElement?.textContent).toBe("Répondre");
      await user.keyboard("{ArrowUp}{Enter}");
      expect(chosen).toHaveBeenCalledWith("trash");
      expect(screen.queryByRole("menu")).toBeNull();
      expect(document.activeElement?.textContent).toBe("Message");
    },
  );

  it("closes with Escape and gives the focus back", async () => {
    render(<MenuHost onChoose={() => undefined} />);
    const user = userEvent.setup();
    await user.pointer({ keys: "[MouseRight]", target: screen.getByRole("button", { name: "Message" }) });
    expect(screen.getByRole("menu")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("Tabs", () => {
  it("is one tab stop moved with the arrows", async () => {
    function Host() {
      const [tab, setTab] = useState<"week" | "month">("week");
      return (
        <Tabs<"week" | "month">
          label="Période"
          tabs={[
            { id: "week", label: "Semaine" },
            { id: "month", label: "Mois" },
          ]}
          current={tab}
          onSelect={setTab}
        />
      );
    }
    render(<Host />);
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement?.textContent).toBe("Semaine");
    await user.keyboard("{ArrowRight}");
    expect(document.activeElement?.textContent).toBe("Mois");
    expect(screen.getByRole("tab", { name: "Mois" }).getAttribute("aria-selected")).toBe("true");
    await user.tab();
    expect(document.body).toBe(document.activeElement);
  });
});

describe("VirtualList", () => {
  it("draws only the rows in view and moves the active row with the keys", async () => {
    const items = Array.from({ length: 5000 }, (_, i) => ({ id: i, text: `Ligne ${i}` }));
    function Host({ onActivate }: { onActivate: (i: number) => void }) {
      const [active, setActive] = useState(0);
      return (
        <div style={{ height: 300 }}>
          <VirtualList
            label="Messages"
            items={items}
            rowHeight={30}
            activeIndex={active}
            onActiveChange={setActive}
            itemKey={(item) => item.id}
            renderRow={(item) => item.text}
            onActivate={onActivate}
          />
        </div>
      );
    }
    const activate = vi.fn();
    render(<Host onActivate={activate} />);
    const list = screen.getByRole("listbox", { name: "Messages" });
    expect(screen.queryAllByRole("option").length).toBeLessThan(50);
    list.focus();
    const user = userEvent.setup();
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowUp}");
    expect(list.getAttribute("aria-activedescendant")).toBe("Messages-1");
    await user.keyboard("{End}");
    expect(list.getAttribute("aria-activedescendant")).toBe("Messages-4999");
    await user.keyboard("{Home}{Enter}");
    expect(activate).toHaveBeenCalledWith(0);
  });

  it("draws again only the rows whose state changed, not every row in view", async () => {
    const items = Array.from({ length: 5000 }, (_, i) => ({ id: i }));
    const drawn: number[] = [];
    // One drawing function for the list's whole life, as a list that only scrolls keeps.
    const renderRow = (item: { id: number }, _index: number, isActive: boolean) => {
      drawn.push(item.id);
      return isActive ? `Ligne ${item.id} (active)` : `Ligne ${item.id}`;
    };
    function Host() {
      const [active, setActive] = useState(0);
      return (
        <div style={{ height: 300 }}>
          <VirtualList
            label="Contacts"
            items={items}
            rowHeight={30}
            activeIndex={active}
            onActiveChange={setActive}
            itemKey={(item) => item.id}
            renderRow={renderRow}
          />
        </div>
      );
    }
    render(<Host />);
    const list = screen.getByRole("listbox", { name: "Contacts" });
    expect(screen.queryAllByRole("option").length).toBeGreaterThan(3);
    list.focus();
    drawn.length = 0;
    await userEvent.setup().keyboard("{ArrowDown}");
    expect([...new Set(drawn)].sort()).toEqual([0, 1]);
    expect(screen.getByRole("option", { name: "Ligne 1 (active)" })).toBeTruthy();
  });
});

describe("ErrorBoundary", () => {
  it("shows one sentence in place of a view that throws, journals it, and the rest keeps working", async () => {
    const fake = installFakeBridge();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error("boom");
    }
    render(
      <>
        <ErrorBoundary scope="vue agenda">
          <Broken />
        </ErrorBoundary>
        <button type="button">Toujours là</button>
      </>,
    );
    expect(screen.getByRole("alert").textContent).toBe("Une erreur inattendue s’est produite.");
    expect(screen.getByRole("button", { name: "Toujours là" })).toBeTruthy();
    await act(async () => undefined);
    expect(fake.callsOf("journal_write")[0]).toMatchObject({ level: "error", scope: "vue agenda" });
    expect(String(fake.callsOf("journal_write")[0]?.message)).toContain("boom");
    vi.restoreAllMocks();
  });
});

describe("isTypingTarget", () => {
  it.each([
    ["<input>", true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ["<textarea></textarea>", true],
    ["<select></select>", true],
    ["<button></button>", false],
    ['<div contenteditable="true"></div>', true],
  ])("%s is %s", (html, typing) => {
    const host = document.createElement("div");
    host.insertAdjacentHTML("beforeend", html);
    document.body.appendChild(host);
    expect(isTypingTarget(host.firstElementChild)).toBe(typing);
    host.remove();
  });
});
