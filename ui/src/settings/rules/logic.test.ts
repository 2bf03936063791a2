import { describe, expect, it } from "vitest";
import { exportDecision, importPreselection, importSelections, type ImportPreview } from "./files";
import { countText, planOutcomeText, planTotals, reportSummary, type JobPlan, type RuleManualReport } from "./jobs";
import { defaultRuleName, folderChoices, newRuleId, ruleSummary, seedRule, type Condition, type Rule } from "./model";
import { fixtures } from "../../test/fixtures";

const names: Record<string, string> = { a1: "Perso", a2: "Bureau" };
const accountName = (id: string) => names[id] ?? id;
const folderLabel = (path: string) => (path === "INBOX/Factures" ? "Factures" : path);
const cond = (field: Condition["field"], operator: Condition["operator"], value = ""): Condition => ({
  field,
  operator,
  value,
});

describe("the rule text", () => {
  it.each<[string, Pick<Rule, "matchMode" | "conditions" | "actions">, string]>([
    [
      "all, with a folder label",
      {
        matchMode: "all",
        conditions: [cond("from", "contains", "facture"), cond("size", "greater", "500")],
        actions: [{ type: "moveTo", folder: "INBOX/Factures" }, { type: "markRead" }],
      },
      "SI expéditeur contient « facture » ET taille supérieure à 500 Ko ALORS déplacer vers « Factures », marquer comme lu",
    ],
    [
      "any, valueless operators, an account and an unknown folder",
      {
        matchMode: "any",
        conditions: [cond("hasAttachments", "isNotEmpty"), cond("account", "is", "a2"), cond("subject", "isEmpty")],
        actions: [{ type: "moveTo", folder: "Archives/2024" }, { type: "removeImportant" }],
      },
      "SI pièces jointes présentes OU compte de réception est Bureau OU objet est vide ALORS déplacer vers « Archives/2024 », retirer la mention « important »",
    ],
  ])("%s", (_, rule, text) => {
    expect(ruleSummary(rule, accountName, folderLabel)).toBe(text);
  });

  it("joins an imported rule's folder segments", () => {
    const rule = { matchMode: "all" as const, conditions: [cond("date", "before", "2024-01-01")] };
    expect(
      ruleSummary({ ...rule, actions: [{ type: "moveTo", folder: ["Clients", "Dupont"] }] }, accountName, folderLabel),
    ).toBe("SI date avant le « 2024-01-01 » ALORS déplacer vers « Clients / Dupont »");
  });
});

describe("the default name", () => {
  it.each<[Condition[], string]>([
    [[cond("from", "contains", "alice@exemple.fr")], "Expéditeur : alice@exemple.fr"],
    [[cond("subject", "contains", "")], "Objet"],
    [[cond("hasAttachments", "isNotEmpty", "ignored")], "Pièces jointes"],
    [[], "Nouvelle règle"],
    [[cond("body", "contains", "x".repeat(200))], `Corps du message : ${"x".repeat(101)}`],
    [[cond("subject", "contains", "😀".repeat(200))], `Objet : ${"😀".repeat(112)}`],
  ])("%j gives %s", (conditions, name) => {
    expect(defaultRuleName({ conditions })).toBe(name);
  });
});

describe("new rules", () => {
  it("makes ids of the time and a random tail in base 36", () => {
    expect(newRuleId(1_700_000_000_000, 0.5)).toBe("rule-loyw3v28-i0000000");
    expect(newRuleId()).toMatch(/^rule-[0-9a-z]+-[0-9a-z]{8}$/);
    expect(newRuleId()).not.toBe(newRuleId());
  });

  it.each([
    [
      { accountId: "a1", senderName: "Alice", senderAddress: "alice@exemple.fr" },
      cond("from", "is", "alice@exemple.fr"),
    ],
    [{ accountId: "a1", senderName: "Alice", senderAddress: "  " }, cond("from", "contains", "Alice")],
  ])("builds the rule of a message's sender %#", (seed, condition) => {
    const rule = seedRule(seed, "rule-x");
    expect(rule).toMatchObject({ id: "rule-x", name: "Messages de Alice", enabled: true, accounts: ["a1"] });
    expect(rule.conditions).toEqual([condition]);
    expect(rule.actions).toEqual([{ type: "moveTo", folder: "" }]);
  });

  it("keeps the name of a rule built from a long sender's name within 120 characters", () => {
    const senderName = "😀".repeat(200);
    const rule = seedRule({ accountId: "a1", senderName, senderAddress: "" }, "rule-x");
    expect(Array.from(rule.name)).toHaveLength(120);
    expect(rule.name).toBe(`Messages de ${"😀".repeat(108)}`);
    expect(rule.conditions).toEqual([cond("from", "contains", senderName)]);
  });

  it("offers each folder path once, without the inbox, named after its account when several", () => {
    const f = (accountId: string, path: string, label: string, role = "none", selectable = true) => ({
      accountId,
      path,
      label,
      role,
      selectable,
    });
    const folders = [
      f("a1", "INBOX", "Réception", "inbox"),
      f("a1", "Factures", "Factures"),
      f("a2", "Factures", "Factures"),
      f("a2", "Projets", "Projets"),
      f("a2", "Parent", "Parent", "none", false),
      f("a3", "Autre", "Autre"),
    ];
    expect(folderChoices(folders, ["a1"], accountName)).toEqual([{ path: "Factures", label: "Factures" }]);
    expect(folderChoices(folders, ["a1", "a2"], accountName)).toEqual([
      { path: "Factures", label: "Factures (Perso)" },
      { path: "Projets", label: "Projets (Bureau)" },
    ]);
  });
});

describe("the job's texts and totals", () => {
  it.each([
    [0, "0 message"],
    [1, "1 message"],
    [2, "2 messages"],
  ])("counts %i", (n, text) => expect(countText(n, "message", "messages")).toBe(text));

  const item = (uid: number, labels: Array<[string, string]>, blocked: string[] = []) => ({
    uid,
    subject: "",
    sender: "x",
    date: null,
    rules: [{ actions: labels.map(([type, label]) => ({ action: { type }, label })), blocked }],
  });
  const plan = (change: Partial<JobPlan>): JobPlan => ({
    accountId: "a1",
    scanned: 0,
    matched: 0,
    alreadyDone: 0,
    alreadyHandled: 0,
    errors: [],
    notes: [],
    items: [],
    ...change,
  });

  it("adds up the plans of every account", () => {
    const plans = [
      plan({
        scanned: 10,
        matched: 3,
        alreadyDone: 1,
        alreadyHandled: 1,
        notes: ["n"],
        items: [
          item(1, [
            ["trash", "Mettre à la corbeille"],
            ["markRead", "Marquer comme lu"],
          ]),
          item(2, [], ["b"]),
        ],
      }),
      plan({
        accountId: "a2",
        scanned: 5,
        matched: 1,
        errors: ["n", "e"],
        items: [item(3, [["markRead", "Marquer comme lu"]])],
      }),
    ];
    const t = planTotals(plans);
    expect(t).toMatchObject({ scanned: 15, matched: 4, actions: 3, handled: 2, executable: 2, hasTrash: true });
    expect(t.labels).toEqual([
      ["Mettre à la corbeille", 1],
      ["Marquer comme lu", 2],
    ]);
    expect(t.blocked).toEqual(["b"]);
    expect(t.hints).toEqual(["n", "e"]);
  });

  it.each<[JobPlan[], Partial<Parameters<typeof planOutcomeText>[2]>, string | null]>([
    [[], {}, "Aucun compte n’est concerné : activez une règle ou ajoutez un compte."],
    [[], { readOnly: ["a2"] }, null],
    [[plan({ scanned: 4 })], {}, "Aucun message de la Réception ne remplit ces conditions."],
    [[plan({ matched: 1, items: [item(1, [])] })], {}, "Tout est déjà à jour : il n’y a rien à faire."],
    [[plan({ matched: 1, items: [item(1, [], ["b"])] })], {}, null],
  ])("says why nothing is to be done %#", (plans, job, text) => {
    expect(planOutcomeText(plans, planTotals(plans), fixtures.ruleJob(job))).toBe(text);
  });

  const report = (change: Partial<RuleManualReport>): RuleManualReport => ({
    runId: "r",
    accountId: "a1",
    startedAt: "2026-12-29T10:00:00Z",
    ruleName: null,
    scanned: 0,
    actionsOk: 0,
    actionsFailed: 0,
    skipped: 0,
    cancelled: false,
    notes: [],
    errors: [],
    ...change,
  });

  it.each<[RuleManualReport[], Partial<ReturnType<typeof reportSummary>>]>([
    [
      [
        report({ scanned: 10, matched: 2, actionsOk: 2 }),
        report({ accountId: "a2", scanned: 3, concerned: 1, actionsOk: 1 }),
      ],
      {
        title: "Traitement terminé",
        scanned: 13,
        matched: 3,
        done: 3,
        errors: 0,
        lines: ["Perso : 2 actions réussies, 0 erreur.", "Bureau : 1 action réussie, 0 erreur."],
        skipped: null,
      },
    ],
    [
      [
        report({ actionsFailed: 0, errors: ["e1", "e2"] }),
        report({ accountId: "a2", actionsFailed: 1, errors: ["e1"], skipped: 2 }),
      ],
      {
        title: "Traitement terminé avec des erreurs",
        errors: 3,
        skipped: "2 messages non traités.",
        errorTexts: ["e1", "e2"],
      },
    ],
    [
      [report({ cancelled: true, actionsFailed: 4 })],
      { title: "Traitement arrêté à votre demande", lines: ["Perso : 0 action réussie, 4 erreurs (arrêté)."] },
    ],
  ])("summarises the reports %#", (reports, expected) => {
    expect(reportSummary(reports, true, accountName)).toMatchObject(expected);
  });
});

describe("rule files", () => {
  it.each([
    [{ count: 2, excluded: [], personal: [] }, { kind: "save" }],
    [
      { count: 0, excluded: [{ name: "a", reason: "r" }], personal: [] },
      { kind: "ask", withoutPersonal: false, anyway: false, plain: false },
    ],
    [
      { count: 1, excluded: [{ name: "a", reason: "r" }], personal: [] },
      { kind: "ask", withoutPersonal: false, anyway: false, plain: true },
    ],
    [
      { count: 3, excluded: [], personal: [{ name: "p", addresses: ["moi@x"] }] },
      { kind: "ask", withoutPersonal: true, anyway: true, plain: false },
    ],
    [
      { count: 1, excluded: [], personal: [{ name: "p", addresses: ["moi@x"] }] },
      { kind: "ask", withoutPersonal: false, anyway: true, plain: false },
    ],
  ])("decides whether to ask before exporting %#", (preparation, decision) => {
    expect(exportDecision(preparation)).toEqual(decision);
  });

  it("preselects the usable rules that are not copies, with their matched folders", () => {
    const item = (index: number, change: Partial<ImportPreview["items"][number]>) => ({
      index,
      name: `r${index}`,
      error: null,
      rule: null,
      duplicate: null,
      folder: null,
      ...change,
    });
    const preview: ImportPreview = {
      readOnly: false,
      folders: [],
      foldersError: null,
      items: [
        item(0, { folder: { label: "Factures", matchedPath: "INBOX.Factures" } }),
        item(1, { error: "illisible" }),
        item(2, { duplicate: "identical" }),
        item(3, { duplicate: "file" }),
        item(4, { duplicate: "sameName", folder: { label: "Neuf", matchedPath: null } }),
        item(5, { folder: { label: "Autre", matchedPath: null } }),
      ],
    };
    const choices = importPreselection(preview);
    expect([...choices.selected]).toEqual([0, 4, 5]);
    expect([...choices.folders]).toEqual([[0, { path: "INBOX.Factures" }]]);
    choices.folders.set(4, { create: true });
    expect(importSelections(preview, choices)).toEqual([
      { index: 0, folder: "INBOX.Factures", createFolder: false },
      { index: 4, createFolder: true },
      { index: 5, folder: null, createFolder: false },
    ]);
  });
});
