import { describe, expect, it, vi } from "vitest";
import {
  AutosaveTimer,
  closeDecision,
  hasContent,
  outgoingText,
  placeSignature,
  referencesFor,
  replyTo,
  sendCheck,
  type MessageDetail,
  type SendCheckInput,
} from "./logic";
import {
  buildIndex,
  emptyField,
  expandRecipients,
  groupNotices,
  isValidAddress,
  suggest,
  type Fields,
  type RecipientGroup,
} from "./recipients";
import type { ViewContact, ViewGroup } from "../bridge/conversions";

const fields = (over: Partial<Fields> = {}): Fields => ({
  to: emptyField(),
  cc: emptyField(),
  bcc: emptyField(),
  ...over,
});
const group = (name: string, emails: string[], excluded: string[] = []): RecipientGroup => ({
  groupId: `g-${name}`,
  name,
  members: emails.map((email) => ({ email, name: "" })),
  excluded,
});

describe("signature placement", () => {
  it.each([
    ["first placement in an empty body", "", null, "Paul", "\n\n-- \nPaul"],
    ["first placement after text", "Bonjour  \n", null, "Paul", "Bonjour\n\n-- \nPaul"],
    ["replaced by another", "Salut\n\n-- \nPaul", "Paul", "Marie", "Salut\n\n-- \nMarie"],
    ["removed with its line feeds", "Salut\n\n-- \nPaul", "Paul", "", "Salut"],
    ["left alone once the user removed it", "Salut", "Paul", "Marie", "Salut"],
    ["appended after a blank one", "Salut", "", "Marie", "Salut\n\n-- \nMarie"],
  ])("%s", (_name, body, previous, next, expected) => {
    expect(placeSignature(body, previous, next)).toBe(expected);
  });
});

describe("content", () => {
  const base = {
    mode: "new" as const,
    reopened: false,
    fields: fields(),
    attachments: 0,
    subject: "",
    body: "",
    signature: null,
  };
  it.each([
    ["an empty new message", {}, false],
    ["a reply, even empty", { mode: "reply" as const }, true],
    ["a reopened draft", { reopened: true }, true],
    ["only the signature", { body: "\n\n-- \nPaul", signature: "Paul" }, false],
    ["typed text in a field", { fields: fields({ cc: { ...emptyField(), typed: "a" } }) }, true],
    ["a blank subject", { subject: "  " }, false],
  ])("%s", (_name, over, expected) => {
    expect(hasContent({ ...base, ...over })).toBe(expected);
  });
});

describe("autosave burst", () => {
  it("saves 3 s after the last change, at most every 20 s while changes go on", () => {
    vi.useFakeTimers();
    try {
      const run = vi.fn();
      const timer = new AutosaveTimer(
        {
          now: () => Date.now(),
          setTimeout: (f, ms) => setTimeout(f, ms),
          clearTimeout: (h) => clearTimeout(h as number),
        },
        run,
      );
      timer.change();
      vi.advanceTimersByTime(1000);
      timer.change();
      vi.advanceTimersByTime(2999);
      expect(run).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(run).toHaveBeenCalledTimes(1);
      // Typing every second for a minute.
      run.mockClear();
      const times: number[] = [];
      run.mockImplementation(() => times.push(Date.now()));
      const start = Date.now();
      for (let i = 0; i < 60; i += 1) {
        timer.change();
        vi.advanceTimersByTime(1000);
      }
      expect(times.map((t) => t - start)).toEqual([20000, 40000, 60000]);
      // A failure retries 15 s later, as a new burst.
      run.mockClear();
      vi.advanceTimersByTime(5000);
      run.mockClear();
      timer.failed();
      vi.advanceTimersByTime(17999);
      expect(run).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(run).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("send checks", () => {
  const ok: SendCheckInput = {
    accountsLoading: false,
    accountsError: null,
    fields: fields({ to: { ...emptyField(), addresses: ["a@b.fr"] } }),
    inApp: true,
    accountCount: 1,
    senderCanSend: true,
    mode: "new",
    sourceLoaded: false,
    attachmentBytes: 0,
    forwardedBytes: 0,
    uncertain: false,
    confirmed: false,
  };
  const many = (n: number) => Array.from({ length: n }, (_, i) => `p${i}@x.fr`);
  it.each([
    [
      "accounts loading first",
      { accountsLoading: true, accountsError: "x", inApp: false },
      "Chargement des comptes en cours.",
    ],
    ["accounts failed", { accountsError: "panne" }, "Impossible de charger les comptes : panne"],
    [
      "a group with every member unticked",
      { fields: fields({ cc: { ...emptyField(), groups: [group("Club", ["a@x.fr"], ["a@x.fr"])] } }) },
      "Le groupe « Club » ne contient aucun destinataire valide (tous ses membres ont été retirés). Retirez-le ou sélectionnez au moins un membre.",
    ],
    [
      "a group without any member",
      { fields: fields({ to: { ...emptyField(), addresses: ["a@b.fr"], groups: [group("Vide", [])] } }) },
      "Le groupe « Vide » ne contient aucun destinataire valide. Retirez-le ou sélectionnez au moins un membre.",
    ],
    ["no recipient", { fields: fields() }, "Ajoutez au moins un destinataire."],
    [
      "an invalid address",
      { fields: fields({ bcc: { ...emptyField(), addresses: ["jean@local"] } }) },
      "Adresse invalide : jean@local",
    ],
    [
      "101 recipients",
      { fields: fields({ to: { ...emptyField(), addresses: many(101) } }), attachmentBytes: 99e9 },
      "Ce message compte 101 destinataires ; l’envoi en accepte 100 au maximum. Retirez des membres des groupes ou répartissez l’envoi.",
    ],
    ["outside the shell", { inApp: false }, "Les comptes de messagerie nécessitent l’application Mervok."],
    ["no account", { accountCount: 0 }, "Aucun compte configuré. Ajoutez un compte dans Réglages › Comptes."],
    ["no SMTP", { senderCanSend: false }, "Le serveur d’envoi de ce compte n’est pas configuré (Réglages › Comptes)."],
    [
      "forward without source",
      { mode: "forward" as const },
      "Le message d’origine doit être chargé avant de pouvoir le transférer.",
    ],
    [
      "over 25 Mo",
      { attachmentBytes: 26_214_000, forwardedBytes: 401 },
      "Les pièces jointes dépassent la limite de 25 Mo.",
    ],
  ])("%s", (_name, over, error) => {
    expect(sendCheck({ ...ok, ...over })).toEqual({ ok: false, error });
  });

  it("accepts 100 recipients and asks before resending an uncertain send", () => {
    const hundred = sendCheck({ ...ok, fields: fields({ to: { ...emptyField(), addresses: many(100) } }) });
    expect(hundred.ok && hundred.expanded.to.length).toBe(100);
    expect(sendCheck({ ...ok, uncertain: true })).toEqual({ ok: false, confirm: true });
    expect(sendCheck({ ...ok, uncertain: true, confirmed: true }).ok).toBe(true);
  });
});

describe("sent text and references", () => {
  it.each([
    ["  \n\t\nBonjour\n\n-- \nPaul  \n\n", "", "Bonjour\n\n-- \nPaul"],
    ["Oui.", "\n  Le lundi, a@b.fr a écrit :\n> x", "Oui.\n\nLe lundi, a@b.fr a écrit :\n> x"],
  ])("text of %j", (body, quoted, expected) => {
    expect(outgoingText(body, quoted)).toBe(expected);
  });
  it.each([
    ["forward", "forward", { messageId: "<m>", references: ["<r>"] }, ["<s>"], []],
    ["reply to a loaded message", "reply", { messageId: "<m>", references: ["<r>"] }, ["<s>"], ["<r>", "<m>"]],
    ["reply without message id", "reply", { messageId: null, references: ["<r>"] }, null, ["<r>"]],
    ["reopened draft", "reply", null, ["<s>"], ["<s>"]],
    ["nothing known", "new", null, null, []],
  ] as const)("%s", (_name, mode, source, saved, expected) => {
    expect(
      referencesFor(mode, source ? { ...source, references: [...source.references] } : null, saved ? [...saved] : null),
    ).toEqual(expected);
  });
});

describe("Reply-To", () => {
  const source: MessageDetail = {
    subject: "",
    fromName: "Liste",
    fromAddress: "liste@x.fr",
    to: [],
    cc: [],
    date: "",
    text: "",
    attachments: [],
    messageId: null,
    references: [],
    replyTo: ["Réponses <reponses@x.fr>", "moi@x.fr"],
  };
  it.each([
    ["reply takes the Reply-To addresses", "reply", ["liste@x.fr"], ["reponses@x.fr", "moi@x.fr"]],
    [
      "reply to all keeps the other recipients",
      "replyAll",
      ["Liste@x.fr", "paul@x.fr", "reponses@x.fr", "marie@x.fr"],
      ["reponses@x.fr", "paul@x.fr", "marie@x.fr"],
    ],
    ["forward is untouched", "forward", ["a@x.fr"], ["a@x.fr"]],
  ] as const)("%s", (_name, mode, to, expected) => {
    expect(replyTo(mode, [...to], source, "MOI@x.fr")).toEqual(expected);
  });
});

describe("close decision", () => {
  it.each([
    ["sending", "sending", true, true, "cancelQuit"],
    ["sent", "sent", true, true, "close"],
    ["nothing unsaved", "editing", false, true, "close"],
    ["unsaved with content", "editing", true, true, "ask"],
    ["unsaved without content", "editing", true, false, "discard"],
  ] as const)("%s", (_name, phase, unsaved, content, expected) => {
    expect(closeDecision(phase, unsaved, content)).toBe(expected);
  });
});

describe("recipients", () => {
  it.each([
    ["a@b.fr", true],
    ["a.b@c.d.fr", true],
    ["a@b", false],
    ["a b@c.fr", false],
    ["<a@b.fr>", false],
    ["a@b.", false],
    ["a@@b.fr", false],
  ])("%s valid: %s", (address, valid) => {
    expect(isValidAddress(address)).toBe(valid);
  });

  it("sends an address once across fields, in its first field", () => {
    const result = expandRecipients(
      fields({
        to: { ...emptyField(), addresses: [" Paul@x.fr "] },
        cc: { ...emptyField(), groups: [group("Club", ["PAUL@X.FR", "marie@x.fr", "bad"])] },
        bcc: { ...emptyField(), groups: [group("Doublons", ["marie@x.fr"])] },
      }),
    );
    expect(result).toEqual({ to: ["Paul@x.fr"], cc: ["marie@x.fr"], bcc: [], emptyGroups: [] });
  });

  const contact = (id: string, first: string, last: string, emails: string[], organization?: string): ViewContact => ({
    id,
    firstName: first,
    lastName: last,
    displayName: `${first} ${last}`.trim(),
    emails: emails.map((value, i) => ({ id: `e${i}`, value, label: "work", primary: i === 0 })),
    phones: [],
    ...(organization ? { organization } : {}),
    source: "carddav",
    remoteId: id,
    etag: "",
    accountId: "a",
    addressBookId: "b",
    addressBookName: "B",
    resourceId: id,
    editable: true,
  });
  const viewGroup = (id: string, name: string, memberIds: string[]): ViewGroup => ({
    id,
    name,
    source: "carddav",
    accountId: "a",
    memberIds,
  });
  const contacts = [
    contact("1", "Élodie", "Martin", ["elodie@x.fr", "e.martin@perso.fr"]),
    contact("2", "Marc", "Dupont", ["marc@x.fr"], "Martinez SA"),
    contact("3", "Anne", "Amartin", ["anne@x.fr"]),
    ...Array.from({ length: 8 }, (_, i) => contact(`m${i}`, "Mart", `Z${i}`, [`mart${i}@x.fr`])),
  ];
  const groups = ["Martin famille", "Les Martin", "Amartinez", "Martin club"].map((n, i) =>
    viewGroup(`g${i}`, n, ["1"]),
  );
  const index = buildIndex(contacts, groups);

  it("ranks groups first, at most three, then contacts up to eight in all", () => {
    const names = suggest(index, emptyField(), "mart").map((s) =>
      s.kind === "group" ? `G:${s.group.name}` : `${s.contact.lastName}:${s.address}`,
    );
    expect(names).toEqual([
      "G:Martin club",
      "G:Martin famille",
      "G:Les Martin",
      "Dupont:marc@x.fr",
      "Martin:elodie@x.fr",
      "Martin:e.martin@perso.fr",
      "Z0:mart0@x.fr",
      "Z1:mart1@x.fr",
    ]);
  });

  it("matches every word, without accents, and skips what the field holds", () => {
    const field = { ...emptyField(), addresses: ["ELODIE@x.fr"], groups: [{ ...group("x", []), groupId: "g0" }] };
    const found = suggest(index, field, "elo  MARTIN").map((s) => (s.kind === "group" ? s.group.name : s.address));
    expect(found).toEqual(["e.martin@perso.fr"]);
    expect(suggest(index, emptyField(), "  ")).toEqual([]);
  });

  it("tells what changed in a saved group", () => {
    const saved = fields({
      cc: {
        ...emptyField(),
        groups: [
          {
            groupId: "g0",
            accountId: "a",
            name: "Martin famille",
            members: [{ email: "elodie@x.fr", name: "" }],
            excluded: [],
          },
          {
            groupId: "gone",
            name: "Ancien",
            members: [
              { email: "a@x.fr", name: "" },
              { email: "b@x.fr", name: "" },
            ],
            excluded: ["b@x.fr"],
          },
        ],
      },
    });
    const grown = buildIndex(contacts, [viewGroup("g0", "Martin famille", ["1", "2", "3"])]);
    expect(groupNotices(saved, grown, new Set()).length).toBe(0);
    expect(groupNotices(saved, grown, new Set(["a"])).map((n) => n.text)).toEqual([
      "Le groupe « Martin famille » (Cc) a changé depuis l’enregistrement du brouillon : 2 nouveaux membres non ajoutés. Le brouillon garde sa liste et ses exclusions.",
      "Le groupe « Ancien » (Cc) n’existe plus dans le carnet : les 1 destinataires enregistrés dans le brouillon sont conservés.",
    ]);
  });
});
