import { describe, expect, it } from "vitest";
import { prefStorageKey } from "../prefs/storage";
import { fixtures } from "../test/fixtures";
import { ruleJobIndicator } from "./ruleJob";
import { unreadInboxCount } from "./unreadBadge";
import { readStoredView, shortcutAction } from "./views";
import { readWatchMode } from "./watchMode";

const key = (k: string, mods: Partial<{ metaKey: boolean; ctrlKey: boolean }> = { ctrlKey: true }) => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  ...mods,
});

describe("shortcutAction", () => {
  it.each([
    [key("0"), { kind: "navigate", view: "dashboard" }],
    [key("1"), { kind: "navigate", view: "messages" }],
    [key("2"), { kind: "navigate", view: "agenda" }],
    [key("3"), { kind: "navigate", view: "contacts" }],
    [key("4"), { kind: "navigate", view: "settings" }],
    [key("5"), { kind: "navigate", view: "tasks" }],
    [key("5", { metaKey: true }), { kind: "navigate", view: "tasks" }],
    [key("N"), { kind: "compose" }],
    [key("n"), { kind: "compose" }],
    [key(","), { kind: "navigate", view: "settings" }],
    [key("6"), undefined],
    [key("2", {}), undefined],
    [key("n", {}), undefined],
  ])("%j → %j", (event, action) => {
    expect(shortcutAction(event)).toEqual(action);
  });
});

describe("stored choices", () => {
  it.each([
    [undefined, "messages"],
    ['"tasks"', "tasks"],
    ['"inbox"', "messages"],
    ["{broken", "messages"],
  ])("view %s reads as %s", (stored, view) => {
    if (stored !== undefined) window.localStorage.setItem(prefStorageKey("view"), stored);
    expect(readStoredView()).toBe(view);
  });

  it.each([
    ['"every15"', "every15"],
    ['"every10"', "auto"],
    ["5", "auto"],
  ])("watcher mode %s reads as %s", (stored, mode) => {
    window.localStorage.setItem(prefStorageKey("mailWatch"), stored);
    expect(readWatchMode()).toBe(mode);
  });
});

describe("ruleJobIndicator", () => {
  const progress = (done: number, total: number) => ({ accountId: "a", phase: "scanning", done, total });
  it.each([
    [
      { phase: "scanning" },
      "Analyse 33 %",
      "Analyse en cours pour « Factures », sans aucune modification. Afficher le suivi.",
    ],
    [{ phase: "scanning", progress: null }, "Analyse…", undefined],
    [{ phase: "scanning", progress: progress(5, 0) }, "Analyse…", undefined],
    [{ phase: "scanning", progress: progress(9, 4) }, "Analyse 100 %", undefined],
    [
      { phase: "applying", ruleId: null, ruleName: null, progress: progress(1, 8) },
      "Application 13 %",
      "Application en cours pour les règles actives. Afficher le suivi.",
    ],
    [{ phase: "applying", progress: null }, "Application…", undefined],
    [
      { phase: "ready", executable: 4 },
      "À confirmer",
      "Analyse terminée pour « Factures » : rien n’est modifié avant votre confirmation. Afficher le résumé.",
    ],
    [{ phase: "ready" }, "Rien à faire", "Analyse terminée pour « Factures ». Afficher le résumé."],
    [{ phase: "ready", readOnly: ["acc-2"] }, "À vérifier", undefined],
    [{ phase: "ready", errors: ["Boîte : délai dépassé"] }, "À vérifier", undefined],
    [{ phase: "done" }, "Terminé", "Traitement terminé pour « Factures ». Afficher le bilan."],
    [{ phase: "done", reports: [{ actionsFailed: 1, errors: [] }] }, "Erreurs", undefined],
    [{ phase: "done", reports: [{ actionsFailed: 0, errors: ["x"] }] }, "Erreurs", undefined],
    [{ phase: "cancelled" }, "Arrêté", "Analyse arrêtée pour « Factures » : rien n’a été modifié."],
  ] as const)("%j reads %s", (change, label, detail) => {
    const text = ruleJobIndicator(fixtures.ruleJob(change as never));
    expect(text.label).toBe(label);
    if (detail) expect(text.detail).toBe(detail);
  });
});

describe("unreadInboxCount", () => {
  it("counts unread messages of inbox folders only, across accounts", () => {
    const folders = [
      { id: "a:INBOX", role: "inbox" },
      { id: "b:INBOX", role: "inbox" },
      { id: "a:Archives", role: "archive" },
    ];
    const messages = [
      { folderId: "a:INBOX", unread: true },
      { folderId: "a:INBOX", unread: false },
      { folderId: "b:INBOX", unread: true },
      { folderId: "a:Archives", unread: true },
      { folderId: "c:INBOX", unread: true },
    ];
    expect(unreadInboxCount(folders, messages)).toBe(2);
  });
});
