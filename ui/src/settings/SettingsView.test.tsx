import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createMainState } from "../main/mainState";
import { DEFAULT_APPEARANCE } from "../prefs/appearance";
import { createAppearanceState } from "../prefs/appearanceState";
import { prefStorageKey } from "../prefs/storage";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { SettingsView } from "./SettingsView";
import { WATCH_STATUS_POLL_MS } from "./MailWatchBlock";

function show(fake?: FakeBridge) {
  fake?.answer("rules_job_status", null).answer("mail_watch_configure", null);
  const main = createMainState();
  const appearance = createAppearanceState("w-main");
  appearance.start();
  render(<SettingsView main={main} appearance={appearance} />);
  return { main, appearance };
}

const nav = () => screen.getByRole("navigation", { name: "Sections des réglages" });
const stored = () => JSON.parse(window.localStorage.getItem(prefStorageKey("appearance")) ?? "null");
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("the settings", () => {
  it("lists the six sections and opens at the appearance", async () => {
    show();
    expect(
      within(nav())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Apparence", "Comptes", "Règles", "Notifications", "Raccourcis clavier", "À propos"]);
    const content = screen.getByRole("region", { name: "Réglages : Apparence" });
    expect(within(content).getByText("01")).toBeTruthy();
    expect(within(content).getByRole("heading", { level: 1 }).textContent).toBe("Apparence");
    await userEvent.click(within(nav()).getByRole("button", { name: "Raccourcis clavier" }));
    expect(within(screen.getByRole("region", { name: "Réglages : Raccourcis clavier" })).getByText("05")).toBeTruthy();
  });

  it("opens the rules section when the rail asked for it", () => {
    const main = createMainState();
    main.rulesRequested.set(true);
    render(<SettingsView main={main} appearance={createAppearanceState("w")} />);
    expect(screen.getByRole("region", { name: "Réglages : Règles" })).toBeTruthy();
    expect(main.rulesRequested.get()).toBe(false);
  });

  it("changes the theme, the scheme and the display level, storing and announcing each", async () => {
    const fake = installFakeBridge();
    show(fake);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Bleu" }));
    expect(stored()).toMatchObject({ theme: "blue" });
    expect(document.documentElement.dataset.theme).toBe("blue");
    expect(fake.emitted.at(-1)).toEqual({
      event: "appearance-changed",
      payload: { source: "w-main", appearance: { ...DEFAULT_APPEARANCE, theme: "blue" } },
    });
    expect(screen.getByText("Automatique : suit le réglage du bureau (mode clair ou sombre).")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Clair" }));
    expect(screen.getByText("Toujours en mode clair, quel que soit le réglage du système.")).toBeTruthy();
    expect(fake.schemes.at(-1)).toBe("light");
    const larger = screen.getByRole("button", { name: "Agrandir l’affichage" });
    for (let i = 0; i < 3; i += 1) await user.click(larger);
    expect(
      screen.getByText("Niveau +3. Texte, commandes et espacements, dans toutes les fenêtres de Mervok."),
    ).toBeTruthy();
    expect(larger).toHaveProperty("disabled", true);
    expect(document.activeElement?.textContent).toBe("Normal");
    expect(document.documentElement.dataset.density).toBe("large");
    await user.click(screen.getByRole("button", { name: "Normal" }));
    const smaller = screen.getByRole("button", { name: "Réduire l’affichage" });
    await user.click(smaller);
    await user.click(smaller);
    expect(
      screen.getByText("Niveau \u22122. Texte, commandes et espacements, dans toutes les fenêtres de Mervok."),
    ).toBeTruthy();
    await user.click(screen.getByRole("radio", { name: /Informatique/ }));
    expect(stored()).toMatchObject({ font: "mono", displayLevel: -2, scheme: "light", theme: "blue" });
  });

  it("sets a custom accent from the code field and the channels", async () => {
    installFakeBridge();
    show();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Personnalisée" }));
    const code = screen.getByRole("textbox", { name: "Code hexadécimal" });
    await user.clear(code);
    await user.type(code, "#12ab");
    expect(stored().accent).toBe("#3c9be6");
    await user.type(code, "EF");
    expect(stored()).toMatchObject({ theme: "custom", accent: "#12abef" });
    expect(document.documentElement.style.getPropertyValue("--accent-light-primary")).toMatch(/^#/);
    const red = screen.getByRole("spinbutton", { name: "Rouge (0 à 255)" });
    await user.clear(red);
    await user.type(red, "300");
    expect(stored().accent).toBe("#ffabef");
    await user.click(code);
    await user.clear(code);
    await user.type(code, "zz");
    await user.tab();
    expect(code).toHaveProperty("value", "#ffabef");
  });

  it("keeps the threading and sound switches", async () => {
    show();
    const user = userEvent.setup();
    const heard = vi.fn();
    window.addEventListener("mervok:mail-preferences", heard);
    const threading = screen.getByRole("switch", { name: "Regrouper par conversation" });
    expect(threading.getAttribute("aria-checked")).toBe("true");
    await user.click(threading);
    expect(window.localStorage.getItem(prefStorageKey("mail.threading"))).toBe("false");
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener("mervok:mail-preferences", heard);
    expect(screen.getByText("Envoi et brouillon enregistré.")).toBeTruthy();
    await user.click(screen.getByRole("switch", { name: "Sons de l’application" }));
    expect(stored().sounds).toBe(false);
  });

  it("stores each notification switch at once", async () => {
    show();
    const user = userEvent.setup();
    await user.click(within(nav()).getByRole("button", { name: "Notifications" }));
    await user.click(screen.getByRole("switch", { name: "Rappels d’agenda" }));
    expect(JSON.parse(window.localStorage.getItem(prefStorageKey("notifications")) ?? "null")).toEqual({
      mail: true,
      reminders: false,
      menuBar: true,
    });
    expect(screen.getByRole("switch", { name: "Rester en arrière-plan" })).toBeTruthy();
    expect(
      screen.getByText("Maquette : ces réglages sont mémorisés mais ne déclenchent encore aucune notification."),
    ).toBeTruthy();
  });

  it("writes the shortcuts for this desktop's keys", async () => {
    show();
    await userEvent.click(within(nav()).getByRole("button", { name: "Raccourcis clavier" }));
    const rows = screen.getAllByRole("row").map((r) => [...r.querySelectorAll("td")].map((c) => c.textContent));
    expect(rows).toContainEqual(["Messages · Agenda · Contacts · Réglages", "Ctrl+1 à Ctrl+4"]);
    expect(rows).toContainEqual(["Tâches : enregistrer", "Ctrl+Entrée"]);
    expect(rows).toContainEqual(["Mettre à la corbeille (avec confirmation)", "Suppr"]);
    expect(rows).toHaveLength(25);
  });

  it("shows the product and engine versions in About", async () => {
    const fake = installFakeBridge().hold("engine_status");
    show(fake);
    await userEvent.click(within(nav()).getByRole("button", { name: "À propos" }));
    expect(screen.getAllByRole("term").map((t) => t.textContent)).toEqual([
      "Mervok pour Linux",
      "Moteur",
      "Confidentialité",
    ]);
    expect(screen.getByText("Prototype d’interface · version 1.1.0")).toBeTruthy();
    expect(screen.getByText("…")).toBeTruthy();
    await act(async () => fake.settle("engine_status", { value: { version: "1.1.0", accounts: 0 } }));
    expect(screen.getByText("1.1.0")).toBeTruthy();
    expect(screen.getByText("Aucune mesure d’audience, aucune publicité, aucun serveur intermédiaire.")).toBeTruthy();
  });

  it("says the engine is unavailable when it cannot be asked", async () => {
    const fake = installFakeBridge().reject("engine_status", "Command engine_status not allowed by ACL");
    show(fake);
    await userEvent.click(within(nav()).getByRole("button", { name: "À propos" }));
    expect(await screen.findByText("indisponible")).toBeTruthy();
  });

  it("shows each account's watcher, asked every 3 seconds while on screen, and hands the mode to the window", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const fake = installFakeBridge()
        .answer("accounts_list", fixtures.accounts())
        .answer("mail_watch_status", fixtures.watchStatus());
      const { main } = show(fake);
      const stop = main.start();
      await flush();
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      await user.click(within(nav()).getByRole("button", { name: "Comptes" }));
      expect(screen.getByText("Relève des nouveaux messages")).toBeTruthy();
      expect(await screen.findByText("Vérification toutes les 15 min (IDLE non proposé par le serveur)")).toBeTruthy();
      expect(screen.getByText("En attente")).toBeTruthy();
      const asked = fake.callsOf("mail_watch_status").length;
      await act(async () => vi.advanceTimersByTime(WATCH_STATUS_POLL_MS));
      expect(fake.callsOf("mail_watch_status").length).toBe(asked + 1);
      await user.selectOptions(screen.getByRole("combobox", { name: "Relève" }), "manual");
      expect(main.watchMode.get()).toBe("manual");
      expect(fake.callsOf("mail_watch_configure").at(-1)).toEqual({ mode: "manual" });
      expect(screen.queryByText("En attente")).toBeNull();
      await act(async () => vi.advanceTimersByTime(3 * WATCH_STATUS_POLL_MS));
      expect(fake.callsOf("mail_watch_status").length).toBe(asked + 1);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });
});
