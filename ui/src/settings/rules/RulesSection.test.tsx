import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { createMainState } from "../../main/mainState";
import { createAppearanceState } from "../../prefs/appearanceState";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { fixtures } from "../../test/fixtures";
import { RulesSection } from "../RulesSection";
import type { JobPlan } from "./jobs";
import type { Rule } from "./model";
import { STATUS_POLL_MS } from "./RulesScreen";

const WRITABLE = "acc-1700000000000000001";

const rule = (id: string, change: Partial<Rule> = {}): Rule => ({
  id,
  name: `Règle ${id}`,
  enabled: true,
  accounts: [],
  matchMode: "all",
  conditions: [{ field: "subject", operator: "contains", value: id }],
  actions: [{ type: "markRead" }],
  stopAfter: false,
  activeSince: null,
  ...change,
});

function show(rules: Rule[] = [], setup: (fake: FakeBridge) => void = () => undefined, strict = false) {
  const fake = installFakeBridge()
    .answer("rules_list", rules)
    .answer("rules_status", [])
    .answer("rules_job_status", null)
    .answer("rules_run", { scanned: 0, applied: 0, failed: 0, errors: [], blocked: [] })
    .handle("rules_save", (args) => args.rules);
  setup(fake);
  const main = createMainState();
  main.accounts.set({ kind: "loaded", accounts: fixtures.accounts() });
  const section = <RulesSection main={main} appearance={createAppearanceState("w")} />;
  render(strict ? <StrictMode>{section}</StrictMode> : section);
  return { fake, main };
}

function nth<T>(list: readonly T[], index: number): T {
  const item = list[index];
  if (item === undefined) throw new Error(`nothing at ${index}`);
  return item;
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("the rule editor", () => {
  // Twenty rows of selects take a while to draw on a busy machine.
  it("keeps 1 to 20 conditions, 1 to 10 actions and 120 characters of name", { timeout: 20_000 }, async () => {
    show();
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Nouvelle règle" }));
    expect(screen.getByRole("textbox", { name: "Nom de la règle" }).getAttribute("maxlength")).toBe("120");
    expect(button("Retirer la condition")).toHaveProperty("disabled", true);
    expect(button("Retirer l’action")).toHaveProperty("disabled", true);
    const addCondition = button("Ajouter une condition");
    // Plain clicks: twenty-nine of them through the user-event pipeline are slow on a busy machine.
    for (let i = 1; i < 20; i += 1) fireEvent.click(addCondition);
    expect(screen.getAllByRole("combobox", { name: "Champ" })).toHaveLength(20);
    expect(addCondition).toHaveProperty("disabled", true);
    await user.click(nth(screen.getAllByRole("button", { name: "Retirer la condition" }), 3));
    expect(addCondition).toHaveProperty("disabled", false);
    const addAction = button("Ajouter une action");
    for (let i = 1; i < 10; i += 1) fireEvent.click(addAction);
    expect(addAction).toHaveProperty("disabled", true);
    // A new condition reads "subject contains"; the field change resets operator and value.
    const field = nth(screen.getAllByRole("combobox", { name: "Champ" }), 1);
    expect(field).toHaveProperty("value", "subject");
    await user.selectOptions(field, "size");
    expect(screen.getAllByRole("combobox", { name: "Opérateur" })[1]).toHaveProperty("value", "greater");
    expect(screen.getByRole("spinbutton", { name: /Taille en Ko/ })).toBeTruthy();
  });

  it("saves a blank name as the default one, then runs the pass of writable accounts only", async () => {
    const { fake, main } = show([rule("rule-a")]);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Nouvelle règle" }));
    expect(main.dirty.get()).toBe(false);
    await user.type(screen.getByRole("textbox", { name: "Valeur" }), "alice@exemple.fr");
    expect(main.dirty.get()).toBe(true);
    expect(screen.getByRole("textbox", { name: "Nom de la règle" }).getAttribute("placeholder")).toBe(
      "Expéditeur : alice@exemple.fr",
    );
    await user.selectOptions(screen.getByRole("combobox", { name: "Action" }), "archive");
    await user.click(screen.getByRole("textbox", { name: "Nom de la règle" }));
    await user.keyboard("{Enter}");
    await flush();
    const saved = nth(fake.callsOf("rules_save"), 0).rules as Rule[];
    expect(saved.map((r) => r.name)).toEqual(["Règle rule-a", "Expéditeur : alice@exemple.fr"]);
    expect(saved[1]).toMatchObject({ enabled: true, accounts: [], actions: [{ type: "archive" }] });
    expect(fake.callsOf("rules_run")).toEqual([{ accountId: WRITABLE }]);
    expect(main.toast.get()?.text).toBe(
      "Règle enregistrée. Pour les messages déjà présents, utilisez « Appliquer maintenant ».",
    );
    expect(main.dirty.get()).toBe(false);
    expect(screen.getByText("Expéditeur : alice@exemple.fr")).toBeTruthy();
  });

  it("keeps the editor open with the error when the save is refused", async () => {
    const { fake } = show([], (f) =>
      f.reject("rules_save", { code: "invalid_configuration", message: "Choisissez le dossier de destination." }),
    );
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Nouvelle règle" }));
    await user.type(screen.getByRole("textbox", { name: "Valeur" }), "x");
    await user.selectOptions(screen.getByRole("combobox", { name: "Action" }), "trash");
    await user.click(button("Enregistrer"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Choisissez le dossier de destination.");
    expect(screen.getByRole("form", { name: "Règle" })).toBeTruthy();
    expect(fake.callsOf("rules_run")).toEqual([]);
  });
});

describe("a rule list that could not be read", () => {
  it("is read again before a new rule is saved, so the stored rules are never replaced by it alone", async () => {
    const stored = rule("r-stored");
    const { fake } = show([], (f) =>
      f.handle("rules_list", (_args, call) => {
        if (call < 2) throw { code: "io", message: "Lecture des règles impossible." };
        return [stored];
      }),
    );
    const user = userEvent.setup();
    expect(await screen.findByText("Lecture des règles impossible.")).toBeTruthy();
    await user.click(button("Nouvelle règle"));
    await user.type(screen.getByRole("textbox", { name: "Valeur" }), "x");
    await user.selectOptions(screen.getByRole("combobox", { name: "Action" }), "trash");
    // Still unreadable: nothing is saved and the editor says why.
    await user.click(button("Enregistrer"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Lecture des règles impossible.");
    expect(fake.callsOf("rules_save")).toEqual([]);
    // Readable again: the new rule goes after the stored one.
    await user.click(button("Enregistrer"));
    expect(await screen.findByText("Règle r-stored")).toBeTruthy();
    const saved = nth(fake.callsOf("rules_save"), 0).rules as Rule[];
    expect(saved.map((r) => r.id)).toEqual(["r-stored", expect.stringMatching(/^rule-/)]);
  });
});

describe("the rule list", () => {
  it("moves, switches, duplicates and deletes, saving the whole list each time", async () => {
    const { fake } = show([rule("r1", { stopAfter: true }), rule("r2")]);
    const user = userEvent.setup();
    await screen.findByText("Règle r1");
    const rows = () => screen.getAllByRole("listitem").filter((li) => li.classList.contains("rules-row"));
    expect(within(nth(rows(), 0)).getByText("Tous les comptes · arrête le traitement")).toBeTruthy();
    expect(within(nth(rows(), 0)).getByRole("button", { name: "Priorité plus haute" })).toHaveProperty(
      "disabled",
      true,
    );
    await user.click(within(nth(rows(), 0)).getByRole("button", { name: "Priorité plus basse" }));
    await flush();
    const saved = (n: number) => nth(fake.callsOf("rules_save"), n).rules as Rule[];
    const ids = (n: number) => saved(n).map((r) => r.id);
    expect(ids(0)).toEqual(["r2", "r1"]);
    await user.click(screen.getByRole("switch", { name: "Désactiver Règle r2" }));
    await flush();
    expect(nth(saved(1), 0).enabled).toBe(false);
    expect(fake.callsOf("rules_run")).toHaveLength(2);
    await user.click(within(nth(rows(), 0)).getByRole("button", { name: "Dupliquer (désactivée)" }));
    await flush();
    const copy = nth(saved(2), 1);
    expect(copy).toMatchObject({ name: "Règle r2 (copie)", enabled: false, activeSince: null });
    expect(copy.id).not.toBe("r2");
    await user.click(within(nth(rows(), 0)).getByRole("button", { name: "Supprimer" }));
    const ask = screen.getByRole("alertdialog", { name: "Supprimer la règle « Règle r2 » ?" });
    await user.click(within(ask).getByRole("button", { name: "Supprimer" }));
    await flush();
    expect(ids(3)).toEqual([copy.id, "r1"]);
  });

  it("reaches every control of the toolbar and of a rule with Tab", async () => {
    show([rule("r1")]);
    await screen.findByText("Règle r1");
    const user = userEvent.setup();
    const reached: string[] = [];
    for (let i = 0; i < 13; i += 1) {
      await user.tab();
      const el = document.activeElement as HTMLElement;
      reached.push(el.getAttribute("aria-label") ?? el.textContent ?? "");
    }
    // The read-only account's banner comes first; one rule cannot move.
    expect(reached).toEqual([
      "Autoriser les modifications",
      "Nouvelle règle",
      "Importer",
      "Tout exporter",
      "Appliquer toutes les règles",
      "Désactiver Règle r1",
      "Règle r1SI objet contient « r1 » ALORS marquer comme luTous les comptes",
      "Appliquer maintenant",
      "Modifier",
      "Exporter cette règle",
      "Dupliquer (désactivée)",
      "Supprimer",
      "Historique et bilans",
    ]);
  });

  it("takes no second change while a save is on its way, and keeps the list when it fails", async () => {
    const { fake } = show([rule("r1"), rule("r2")], (f) => f.hold("rules_save"));
    const user = userEvent.setup();
    await user.click(await screen.findByRole("switch", { name: "Désactiver Règle r1" }));
    expect(screen.getByRole("switch", { name: "Désactiver Règle r2" })).toHaveProperty("disabled", true);
    await act(async () =>
      fake.settle("rules_save", { error: { code: "rules_storage", message: "Écriture impossible." } }),
    );
    expect(screen.getByRole("alert").textContent).toBe("Écriture impossible.");
    expect(screen.getByRole("switch", { name: "Désactiver Règle r1" })).toHaveProperty("disabled", false);
    expect(fake.callsOf("rules_run")).toEqual([]);
  });

  it("asks the rules status every 5 s and shows the failing passes and read-only accounts", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { fake } = show([rule("r1")], (f) =>
        f.answer("rules_status", [{ accountId: WRITABLE, readOnly: false, auto: { lastError: "Délai dépassé." } }]),
      );
      expect(
        await screen.findByText("Dernier passage automatique en échec : Délai dépassé.", { exact: false }),
      ).toBeTruthy();
      expect(screen.getByRole("region", { name: "Mode consultation activé sur « Bureau »" })).toBeTruthy();
      const asked = fake.callsOf("rules_status").length;
      await act(async () => vi.advanceTimersByTime(STATUS_POLL_MS));
      expect(fake.callsOf("rules_status").length).toBe(asked + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("refuses an import file above 1 MiB before any command", async () => {
    const { fake } = show([rule("r1")]);
    await screen.findByText("Règle r1");
    const before = fake.calls.length;
    const big = new File(["x".repeat(1_048_577)], "regles.json", { type: "application/json" });
    fireEvent.change(screen.getByLabelText("Fichier de règles à importer"), { target: { files: [big] } });
    expect(
      await screen.findByText("Ce fichier est trop volumineux pour être un fichier de règles (1 Mo au plus)."),
    ).toBeTruthy();
    expect(fake.calls.slice(before)).toEqual([]);
  });

  it("exports at once when nothing needs a word, and shows no toast when the dialog is cancelled", async () => {
    const { fake, main } = show([rule("r1")], (f) =>
      f.answer("rules_export_prepare", { count: 1, excluded: [], personal: [] }).answer("rules_export_save", null),
    );
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Tout exporter" }));
    await flush();
    expect(fake.callsOf("rules_export_save")).toEqual([{ ruleIds: null, excludePersonal: false }]);
    expect(main.toast.get()).toBeNull();
    fake.answer("rules_export_prepare", { count: 2, excluded: [], personal: [{ name: "r1", addresses: ["moi@x"] }] });
    fake.answer("rules_export_save", "/home/moi/regles-mervok.json");
    await user.click(button("Tout exporter"));
    const dialog = await screen.findByRole("dialog", { name: "Avant d’exporter" });
    expect(within(dialog).getByText("r1 mentionne votre adresse moi@x.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Exporter sans ces règles" }));
    await flush();
    expect(fake.callsOf("rules_export_save")[1]).toEqual({ ruleIds: null, excludePersonal: true });
    expect(main.toast.get()?.text).toBe("Règles exportées : /home/moi/regles-mervok.json");
  });
});

describe("the job panel", () => {
  const plans = (items: number, trash: boolean): JobPlan[] => [
    {
      accountId: WRITABLE,
      scanned: 300,
      matched: items,
      alreadyDone: 0,
      alreadyHandled: 0,
      errors: [],
      notes: [],
      items: Array.from({ length: items }, (_, i) => ({
        uid: i + 1,
        subject: i === 0 ? "" : `Sujet ${i}`,
        sender: "alice@exemple.fr",
        date: "2026-12-01T09:00:00Z",
        rules: [
          {
            actions: [
              trash
                ? { action: { type: "trash" }, label: "Mettre à la corbeille" }
                : { action: { type: "markRead" }, label: "Marquer comme lu" },
            ],
            blocked: [],
          },
        ],
      })),
    },
  ];

  it("follows a job started in another window, lists 200 messages and asks before trashing", async () => {
    const { fake } = show([rule("rule-1", { name: "Factures" })], (f) =>
      f.answer("rules_job_plans", plans(250, true)).answer("rules_job_apply", null),
    );
    await screen.findByText("Factures");
    expect(screen.queryByText("Arrêter")).toBeNull();
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob()));
    expect(screen.getByText("Analyse de la Réception, sans aucune modification… 1 / 3")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("33");
    expect(button("Appliquer toutes les règles")).toHaveProperty("disabled", true);
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob({ phase: "ready", progress: null, executable: 250 })));
    await flush();
    expect(fake.callsOf("rules_job_plans")).toHaveLength(1);
    expect(screen.getByText("Mettre à la corbeille (250).")).toBeTruthy();
    const listed = screen.getByText("Voir les messages concernés").closest("details") as HTMLElement;
    expect(within(listed).getAllByRole("listitem")).toHaveLength(200);
    expect(within(listed).getByText("(Sans objet)")).toBeTruthy();
    expect(within(listed).getByText("… et 50 autres.")).toBeTruthy();
    const user = userEvent.setup();
    await user.click(button("Appliquer à 250 messages"));
    const ask = screen.getByRole("alertdialog", { name: "Mettre des messages à la corbeille ?" });
    expect(fake.callsOf("rules_job_apply")).toEqual([]);
    await user.click(within(ask).getByRole("button", { name: "Confirmer" }));
    expect(fake.callsOf("rules_job_apply")).toEqual([{ jobId: "job-1" }]);
    act(() => fake.fire("rule-job-changed", null));
    expect(screen.queryByText("Appliquer à 250 messages")).toBeNull();
  });

  // StrictMode's practice unmount runs every effect cleanup once before the real mount.
  it("still hears the job after StrictMode's practice unmount", async () => {
    const { fake } = show([rule("rule-1", { name: "Factures" })], undefined, true);
    await screen.findByText("Factures");
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob()));
    expect(screen.getByText("Analyse de la Réception, sans aucune modification… 1 / 3")).toBeTruthy();
  });

  it("applies at once without trash, and offers a new scan when the preview expired", async () => {
    const { fake } = show([rule("rule-1", { name: "Factures" })], (f) =>
      f
        .answer("rules_job_plans", plans(1, false))
        .reject("rules_job_apply", {
          code: "plan_expired",
          message: "Ce résumé n’est plus valable. Relancez l’analyse.",
        })
        .answer("rules_job_start", fixtures.ruleJob()),
    );
    await screen.findByText("Factures");
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob({ phase: "ready", progress: null, executable: 1 })));
    await flush();
    const user = userEvent.setup();
    await user.click(button("Appliquer à 1 message"));
    expect(await screen.findByText("Ce résumé n’est plus valable. Relancez l’analyse.")).toBeTruthy();
    await user.click(button("Relancer l’analyse"));
    expect(fake.callsOf("rules_job_start")).toEqual([{ ruleId: "rule-1" }]);
  });

  it("still offers a new scan and Fermer when the plans of a ready job cannot be read", async () => {
    const { fake } = show([rule("rule-1", { name: "Factures" })], (f) =>
      f
        .reject("rules_job_plans", { code: "io", message: "Lecture du résumé impossible." })
        .reject("rules_job_start", { code: "rules_busy", message: "Ce traitement a déjà été lancé." })
        .answer("rules_job_dismiss", null),
    );
    await screen.findByText("Factures");
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob({ phase: "ready", progress: null, executable: 1 })));
    const job = screen.getByRole("region", { name: "Factures" });
    expect(await within(job).findByText("Lecture du résumé impossible.")).toBeTruthy();
    const user = userEvent.setup();
    await user.click(within(job).getByRole("button", { name: "Relancer l’analyse" }));
    expect(fake.callsOf("rules_job_start")).toEqual([{ ruleId: "rule-1" }]);
    expect(await within(job).findByText("Ce traitement a déjà été lancé.")).toBeTruthy();
    await user.click(within(job).getByRole("button", { name: "Fermer" }));
    expect(fake.callsOf("rules_job_dismiss")).toHaveLength(1);
  });

  it("starts the same job again once a skipped read-only account allows changes", async () => {
    const { fake } = show([rule("rule-1", { name: "Factures" })], (f) =>
      f
        .answer("rules_job_plans", [])
        .answer("account_set_read_only", null)
        .answer("accounts_list", fixtures.accounts())
        .answer("rules_job_start", fixtures.ruleJob()),
    );
    await screen.findByText("Factures");
    act(() =>
      fake.fire(
        "rule-job-changed",
        fixtures.ruleJob({
          phase: "ready",
          progress: null,
          readOnly: ["acc-1700000000000000002"],
          errors: ["Bureau : refusé"],
        }),
      ),
    );
    await flush();
    const job = screen.getByRole("region", { name: "Factures" });
    expect(
      within(job).getByText(
        "Cette opération n’a pas été réalisée : rien ne peut être modifié sur le serveur de messagerie de ce compte.",
      ),
    ).toBeTruthy();
    expect(within(job).getByRole("alert").textContent).toBe("Bureau : refusé");
    expect(within(job).queryByText("Aucun compte n’est concerné : activez une règle ou ajoutez un compte.")).toBeNull();
    const user = userEvent.setup();
    await user.click(within(job).getByRole("button", { name: "Autoriser les modifications" }));
    await user.click(screen.getByRole("button", { name: "Autoriser" }));
    await flush();
    expect(fake.callsOf("account_set_read_only")).toEqual([{ accountId: "acc-1700000000000000002", readOnly: false }]);
    expect(fake.callsOf("rules_job_start")).toEqual([{ ruleId: "rule-1" }]);
  });

  it("stops a scan on request and closes the cancelled job", async () => {
    const { fake } = show([], (f) => f.answer("rules_job_cancel", null).answer("rules_job_dismiss", null));
    await flush();
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob({ ruleId: null, progress: null })));
    expect(screen.getByText("Analyse de la Réception, sans aucune modification…")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    const user = userEvent.setup();
    await user.click(button("Arrêter"));
    expect(fake.callsOf("rules_job_cancel")).toHaveLength(1);
    act(() => fake.fire("rule-job-changed", fixtures.ruleJob({ ruleId: null, progress: null, phase: "cancelled" })));
    expect(screen.getByText("Analyse arrêtée à votre demande : aucun message n’a été modifié.")).toBeTruthy();
    await user.click(button("Fermer"));
    expect(fake.callsOf("rules_job_dismiss")).toHaveLength(1);
  });

  it("sums up the reports of a finished job", async () => {
    const { fake } = show([]);
    await flush();
    act(() =>
      fake.fire(
        "rule-job-changed",
        fixtures.ruleJob({
          phase: "done",
          ruleId: null,
          reports: [
            {
              runId: "r",
              accountId: WRITABLE,
              startedAt: "2026-12-29T10:00:00Z",
              ruleName: null,
              scanned: 4,
              matched: 2,
              actionsOk: 2,
              actionsFailed: 0,
              skipped: 1,
              cancelled: false,
              notes: [],
              errors: [],
            },
          ],
        } as never),
      ),
    );
    expect(screen.getByText("Traitement terminé")).toBeTruthy();
    expect(screen.getByText("Camille Durand : 2 actions réussies, 0 erreur.")).toBeTruthy();
    expect(screen.getByText("1 message non traité.")).toBeTruthy();
  });
});

describe("the import panel", () => {
  const preview = (readOnly: boolean) => ({
    readOnly,
    foldersError: null,
    folders: [
      { path: "INBOX", label: "Réception", role: "inbox" },
      { path: "Projets", label: "Projets", role: "none" },
    ],
    items: [
      {
        index: 0,
        name: "Factures",
        error: null,
        rule: {
          matchMode: "all",
          conditions: [{ field: "subject", operator: "contains", value: "facture" }],
          actions: [{ type: "moveTo", folder: ["Compta", "Factures"] }],
        },
        duplicate: null,
        duplicateOf: null,
        folder: { wanted: ["Compta", "Factures"], label: "Compta / Factures", matchedPath: null },
      },
      {
        index: 1,
        name: "Ancienne",
        error: null,
        rule: { matchMode: "all", conditions: [], actions: [{ type: "trash" }] },
        duplicate: "identical",
        duplicateOf: "Ancienne",
        folder: null,
      },
      {
        index: 2,
        name: "Cassée",
        error: "Opérateur incompatible avec ce champ.",
        rule: null,
        duplicate: null,
        folder: null,
      },
    ],
  });

  async function open(fake: FakeBridge) {
    await screen.findByText("Aucune règle pour l’instant. Créez-en une, ou importez un fichier de règles.");
    const file = new File(['{"version":1,"rules":[]}'], "regles.json", { type: "application/json" });
    fireEvent.change(screen.getByLabelText("Fichier de règles à importer"), { target: { files: [file] } });
    await screen.findByRole("form", { name: "Importer « regles.json »" });
    await flush();
    expect(fake.callsOf("rules_import_preview")).toEqual([
      { content: '{"version":1,"rules":[]}', accountId: WRITABLE },
    ]);
  }

  it("preselects, asks for the missing folder, confirms its creation and shows the result", async () => {
    const imported = rule("rule-new", { name: "Factures", enabled: false, accounts: [WRITABLE] });
    const { fake } = show([], (f) =>
      f.answer("rules_import_preview", preview(false)).answer("rules_import_commit", {
        imported: [imported],
        foldersCreated: ["Compta/Factures"],
        errors: [],
        rules: [imported],
      }),
    );
    await open(fake);
    const user = userEvent.setup();
    expect(screen.getByRole("checkbox", { name: "Importer Factures" })).toHaveProperty("checked", true);
    expect(screen.getByRole("checkbox", { name: "Importer Ancienne" })).toHaveProperty("checked", false);
    expect(screen.getByRole("checkbox", { name: "Importer Cassée" })).toHaveProperty("disabled", true);
    expect(screen.getByText("SI objet contient « facture » ALORS déplacer vers « Compta / Factures »")).toBeTruthy();
    expect(screen.getByText("Déjà présente sur ce compte (« Ancienne »)")).toBeTruthy();
    expect(screen.getByText("Cette règle met des messages à la corbeille.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Importer" })).toHaveProperty("disabled", true);
    const submit = screen.getByRole("button", { name: "Importer 1 règle" });
    expect(submit).toHaveProperty("disabled", true);
    expect(submit.getAttribute("title")).toBe("Choisissez un dossier pour chaque règle retenue.");
    const folder = screen.getByRole("combobox", {
      name: "Le dossier « Compta / Factures » n’existe pas sur ce compte :",
    });
    expect([...(folder as HTMLSelectElement).options].map((o) => o.textContent)).toEqual([
      "Choisir un dossier…",
      "Créer « Compta / Factures »",
      "Projets",
    ]);
    await user.selectOptions(folder, "Créer « Compta / Factures »");
    await user.click(submit);
    const ask = screen.getByRole("alertdialog", { name: "Créer 1 dossier sur le serveur ?" });
    expect(
      within(ask).getByText("Le dossier est créé sur le compte « Camille Durand ». Aucun message n’y est déplacé."),
    ).toBeTruthy();
    expect(fake.callsOf("rules_import_commit")).toEqual([]);
    await user.click(within(ask).getByRole("button", { name: "Créer et importer" }));
    await flush();
    expect(fake.callsOf("rules_import_commit")).toEqual([
      { content: '{"version":1,"rules":[]}', accountId: WRITABLE, selections: [{ index: 0, createFolder: true }] },
    ]);
    expect(screen.getByText("1 règle importée")).toBeTruthy();
    expect(screen.getByText("1 dossier créé : Compta/Factures.")).toBeTruthy();
    expect(screen.getByRole("switch", { name: "Activer Factures" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Fermer" }));
    expect(screen.queryByRole("form", { name: "Importer « regles.json »" })).toBeNull();
  });

  it("refuses to create folders on a read-only account and imports into an existing one", async () => {
    const { fake } = show([], (f) =>
      f
        .answer("rules_import_preview", preview(true))
        .answer("rules_import_commit", { imported: [], foldersCreated: [], errors: [], rules: [] }),
    );
    await open(fake);
    const user = userEvent.setup();
    const folder = screen.getByRole("combobox", { name: /n’existe pas sur ce compte/ });
    await user.selectOptions(folder, "Créer « Compta / Factures »");
    expect(
      screen.getByText(
        "Aucun dossier ne peut être créé sur ce compte. Choisissez un dossier existant, ou autorisez les modifications.",
      ),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "Importer 1 règle" })).toHaveProperty("disabled", true);
    await user.selectOptions(folder, "Projets");
    await user.click(screen.getByRole("button", { name: "Importer 1 règle" }));
    await flush();
    expect(fake.callsOf("rules_import_commit")[0]?.selections).toEqual([
      { index: 0, folder: "Projets", createFolder: false },
    ]);
    expect(screen.getByText("0 règle importée")).toBeTruthy();
  });
});

describe("the history", () => {
  it("reads runs and history while open, the history again every 5 s, and clears after asking", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const entry = {
        at: "2026-12-29T10:05:00Z",
        uid: 4,
        ruleName: "Factures",
        subject: "",
        sender: "compta@fournisseur.fr",
        actions: ["Marquer comme lu"],
        status: "error",
        detail: null,
        accountId: WRITABLE,
        trigger: "manual",
      };
      const run = {
        runId: "run-1",
        accountId: WRITABLE,
        startedAt: "2026-12-29T10:00:00Z",
        ruleName: null,
        scanned: 3,
        concerned: 1,
        actionsOk: 1,
        actionsFailed: 0,
        skipped: 0,
        cancelled: true,
        notes: [],
        errors: [],
      };
      const { fake } = show([rule("r1")], (f) =>
        f.answer("rules_runs", [run]).answer("rules_history", [entry]).answer("rules_history_clear", null),
      );
      await screen.findByText("Règle r1");
      expect(fake.callsOf("rules_history")).toEqual([]);
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      await user.click(screen.getByText("Historique et bilans"));
      await flush();
      expect(screen.getByText("Toutes les règles")).toBeTruthy();
      expect(
        screen.getByText(
          "3 messages examinés, 1 correspondance, 1 action réalisée, 0 action en erreur · arrêté à votre demande.",
        ),
      ).toBeTruthy();
      expect(
        screen.getByText(
          "(Sans objet) · compta@fournisseur.fr Marquer comme lu · Échec : erreur inconnue · Camille Durand · manuel",
        ),
      ).toBeTruthy();
      const asked = fake.callsOf("rules_history").length;
      await act(async () => vi.advanceTimersByTime(5000));
      expect(fake.callsOf("rules_history").length).toBe(asked + 1);
      act(() => fake.fire("rules-run-finished", run));
      expect(fake.callsOf("rules_runs")).toHaveLength(2);
      fake.answer("rules_history", []);
      await user.click(screen.getByRole("button", { name: "Effacer l’historique" }));
      const ask = screen.getByRole("alertdialog", { name: "Effacer l’historique des règles ?" });
      await user.click(within(ask).getByRole("button", { name: "Effacer" }));
      await flush();
      expect(fake.callsOf("rules_history_clear")).toHaveLength(1);
      expect(screen.getByText("Aucun traitement pour l’instant.")).toBeTruthy();
      await user.click(screen.getByText("Historique et bilans"));
      const after = fake.callsOf("rules_history").length;
      await act(async () => vi.advanceTimersByTime(15000));
      expect(fake.callsOf("rules_history").length).toBe(after);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a rule from a message", () => {
  it("opens the editor at once for the sender, on that account only", async () => {
    const fake = installFakeBridge()
      .answer("rules_list", [])
      .answer("rules_status", [])
      .answer("rules_job_status", null)
      .answer("rules_run", { applied: 0 })
      .handle("rules_save", (args) => args.rules);
    const main = createMainState();
    main.accounts.set({ kind: "loaded", accounts: fixtures.accounts() });
    main.ruleSeed.set({ accountId: WRITABLE, senderName: "Zoé Martin", senderAddress: "zoe@example.fr" });
    render(<RulesSection main={main} appearance={createAppearanceState("w")} />);
    expect(main.ruleSeed.get()).toBeNull();
    expect(screen.getByRole("textbox", { name: "Nom de la règle" })).toHaveProperty("value", "Messages de Zoé Martin");
    expect(screen.getByRole("combobox", { name: "Opérateur" })).toHaveProperty("value", "is");
    expect(screen.getByRole("textbox", { name: "Valeur" })).toHaveProperty("value", "zoe@example.fr");
    // Several accounts: the rule concerns the seed's account, which cannot be cleared alone.
    expect(screen.getByRole("checkbox", { name: "Tous les comptes" })).toHaveProperty("checked", false);
    expect(screen.getByRole("checkbox", { name: "Camille Durand" })).toHaveProperty("disabled", true);
    const office = screen.getByRole("checkbox", { name: "Bureau (mode consultation)" });
    expect(office.closest("label")?.getAttribute("title")).toBe(
      "Mode consultation : la règle n’y sera pas exécutée tant que les modifications ne sont pas autorisées.",
    );
    const user = userEvent.setup();
    await user.click(office);
    expect(
      screen.getByText(
        "Sur un compte sans ce dossier, l’échec est noté dans l’historique et le message reste en place.",
      ),
    ).toBeTruthy();
    await user.click(screen.getByRole("checkbox", { name: "Tous les comptes" }));
    expect(screen.queryByRole("checkbox", { name: "Camille Durand" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(fake.callsOf("rules_save")).toEqual([]);
    expect(main.dirty.get()).toBe(false);
  });
});
