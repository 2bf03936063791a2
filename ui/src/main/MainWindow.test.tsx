import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createAppearanceState } from "../prefs/appearanceState";
import { prefStorageKey } from "../prefs/storage";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { MainWindow } from "./MainWindow";
import { createMainState, TOAST_MS } from "./mainState";

function show(fake?: FakeBridge) {
  fake
    ?.answer("rules_job_status", null)
    .answer("mail_folders", [])
    .answer("rules_run", { applied: 0 })
    .answer("mail_watch_configure", null)
    .answer("mail_watch_status", []);
  const main = createMainState();
  const appearance = createAppearanceState("w-main");
  const view = render(<MainWindow main={main} appearance={appearance} />);
  return { main, appearance, ...view };
}

const rail = () => screen.getByRole("navigation", { name: "Navigation principale" });
const current = () => within(rail()).getByRole("button", { current: "page" });
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("the main window", () => {
  it("shows the six views in rail order with their shortcuts, Messages first with no account", async () => {
    const fake = installFakeBridge().answer("accounts_list", []);
    show(fake);
    const buttons = within(rail()).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual([
      "",
      "Tableau de bord",
      "Messages",
      "Agenda",
      "Tâches",
      "Contacts",
      "Réglages",
    ]);
    expect(buttons[0]).toHaveProperty("title", "Nouveau message (Ctrl+N)");
    expect(buttons[0]?.getAttribute("aria-label")).toBe("Nouveau message");
    expect(buttons.slice(1).map((b) => b.title)).toEqual([
      "Tableau de bord (Ctrl+0)",
      "Messages (Ctrl+1)",
      "Agenda (Ctrl+2)",
      "Tâches (Ctrl+5)",
      "Contacts (Ctrl+3)",
      "Réglages (Ctrl+4)",
    ]);
    expect(current().textContent).toBe("Messages");
    expect(screen.getByText("Chargement des comptes…")).toBeTruthy();
    expect(
      await screen.findByText("Aucun compte configuré. Ajoutez votre compte de messagerie pour commencer."),
    ).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Ajouter un compte" }));
    expect(current().textContent).toBe("Réglages");
    expect(fake.callsOf("mail_watch_configure")).toEqual([]);
  });

  it("moves between views with Ctrl and a digit, N and the comma, and keeps the view", async () => {
    const fake = installFakeBridge().answer("accounts_list", []);
    const first = show(fake);
    const user = userEvent.setup();
    await user.keyboard("{Control>}2{/Control}");
    expect(current().textContent).toBe("Agenda");
    await user.keyboard("{Control>}5{/Control}");
    expect(current().textContent).toBe("Tâches");
    expect(window.localStorage.getItem(prefStorageKey("view"))).toBe('"tasks"');
    await user.keyboard("{Control>},{/Control}");
    expect(current().textContent).toBe("Réglages");
    await user.keyboard("{Control>}n{/Control}");
    expect(fake.composers).toHaveLength(1);
    expect(fake.composers[0]).toMatchObject({
      title: "Nouveau message",
      url: "/?window=compose&draft=eyJtb2RlIjoibmV3In0",
    });
    expect(fake.composers[0]?.label).toMatch(/^compose-\d+-\d+$/);
    first.unmount();
    show(fake);
    expect(current().textContent).toBe("Réglages");
  });

  it("opens each view from the keyboard: Tab reaches the rail buttons, Enter opens", async () => {
    installFakeBridge().answer("accounts_list", []);
    show();
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Nouveau message");
    await user.tab();
    await user.tab();
    await user.tab();
    expect(document.activeElement?.textContent).toBe("Agenda");
    await user.keyboard("{Enter}");
    expect(current().textContent).toBe("Agenda");
  });

  it("shows the error notice with retry, and the unavailable notice outside the application", async () => {
    const fake = installFakeBridge().reject("accounts_list", {
      code: "storage",
      message: "Fichier des comptes illisible.",
    });
    const view = show(fake);
    expect(await screen.findByText("Impossible de charger les comptes : Fichier des comptes illisible.")).toBeTruthy();
    fake.answer("accounts_list", fixtures.accounts());
    await userEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.callsOf("accounts_list")).toHaveLength(2);
    view.unmount();
    delete window.__MERVOK__;
    show();
    expect(screen.getByText("Les comptes de messagerie nécessitent l’application Mervok.")).toBeTruthy();
  });

  it("configures the watchers once the accounts are loaded and once per change, and restarts them when online", async () => {
    window.localStorage.setItem(prefStorageKey("mailWatch"), '"every10"');
    const fake = installFakeBridge().answer("accounts_list", fixtures.accounts()).answer("mail_watch_restart", null);
    const { main } = show(fake);
    await flush();
    expect(fake.callsOf("mail_watch_configure")).toEqual([{ mode: "auto" }]);
    act(() => main.setWatchMode("every15"));
    act(() => main.setWatchMode("every15"));
    expect(fake.callsOf("mail_watch_configure")).toEqual([{ mode: "auto" }, { mode: "every15" }]);
    expect(window.localStorage.getItem(prefStorageKey("mailWatch"))).toBe('"every15"');
    window.dispatchEvent(new Event("online"));
    expect(fake.callsOf("mail_watch_restart")).toEqual([{}]);
  });

  it("asks before leaving unsaved settings; Annuler stays, confirming goes", async () => {
    installFakeBridge().answer("accounts_list", []);
    const { main } = show();
    await flush();
    act(() => main.navigate("settings"));
    act(() => main.dirty.set(true));
    const user = userEvent.setup();
    await user.keyboard("{Control>}2{/Control}");
    const dialog = screen.getByRole("alertdialog", { name: "Quitter sans enregistrer ?" });
    expect(within(dialog).getByText("Vos modifications en cours seront perdues.")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Quitter sans enregistrer");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(current().textContent).toBe("Réglages");
    await user.click(within(rail()).getByRole("button", { name: "Agenda" }));
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(current().textContent).toBe("Réglages");
    await user.click(within(rail()).getByRole("button", { name: "Agenda" }));
    await user.click(screen.getByRole("button", { name: "Quitter sans enregistrer" }));
    expect(current().textContent).toBe("Agenda");
    expect(main.dirty.get()).toBe(false);
  });

  it("shows the rules job while there is one and opens the rules settings from it", async () => {
    const fake = installFakeBridge().answer("accounts_list", []);
    fake.answer("rules_job_status", fixtures.ruleJob());
    const main = createMainState();
    render(<MainWindow main={main} appearance={createAppearanceState("w")} />);
    const indicator = await screen.findByRole("button", {
      name: "Analyse en cours pour « Factures », sans aucune modification. Afficher le suivi.",
    });
    expect(indicator.textContent).toContain("Analyse 33 %");
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob({ phase: "done" })));
    expect(indicator.textContent).toContain("Terminé");
    await userEvent.click(indicator);
    expect(current().textContent).toBe("Réglages");
    expect(main.rulesRequested.get()).toBe(false);
    act(() => fake.fire("rule-job-changed", null));
    expect(screen.queryByText("Règles", { selector: ".rail-rule-job-title" })).toBeNull();
  });

  it("shows one toast at a time for 2600 ms", () => {
    vi.useFakeTimers();
    try {
      installFakeBridge().hold("accounts_list");
      const { main } = show();
      act(() => main.showToast("Premier"));
      act(() => main.showToast("Second"));
      expect(screen.queryByText("Premier")).toBeNull();
      expect(screen.getByText("Second")).toBeTruthy();
      act(() => vi.advanceTimersByTime(TOAST_MS - 1));
      expect(screen.getByText("Second")).toBeTruthy();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByText("Second")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
