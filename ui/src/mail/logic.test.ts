// The mail view's pure rules: folder tree, dates, actions' texts and prefills, labels.
import { describe, expect, it } from "vitest";
import { folderItem, item, summary } from "../test/mailFixtures";
import { followUpId, moveReportText, replyPrefill, sizeText, extensionOf, filterMessages } from "./actions";
import { dateGroup, historyStart, shortDate } from "./dates";
import { buildFolderTree, decodeModifiedUtf7 } from "./folderTree";
import { deriveKeyword, localKey, localKeySource, messageLabels } from "./labels";
import {
  MessageRegistry,
  SENDER_COLOURS,
  initialsOf,
  senderColour,
  toMessageItem,
  withChanges,
  type MessageItem,
} from "./model";

describe("folder tree", () => {
  it.each([
    ["Envoy&AOk-s", "Envoyés"],
    ["R&AOk-union &- bilan", "Réunion & bilan"],
    ["&ZeVnLIqe-", "日本語"],
    ["Caf&AOk", "Caf&AOk"],
    ["&Jjo!-", "&Jjo!-"],
  ])("decodes %s as %s", (raw, text) => {
    expect(decodeModifiedUtf7(raw)).toBe(text);
  });

  const tree = (paths: Array<[string, string | null]>) =>
    buildFolderTree(
      paths.map(([path, role]) =>
        folderItem("a1", path, { delimiter: ".", role, label: path.split(".").pop() ?? path }),
      ),
    ).map((f) => `${"  ".repeat(f.depth)}${f.label}`);

  it.each([
    {
      name: "a subfolder hangs under its listed parent, the inbox included",
      paths: [
        ["INBOX", "inbox"],
        ["INBOX.Projets", null],
        ["INBOX.Projets.2024", null],
      ] as Array<[string, string | null]>,
      want: ["INBOX", "  Projets", "    2024"],
    },
    {
      name: "without its parent it hangs under the nearest listed folder",
      paths: [
        ["INBOX", "inbox"],
        ["Zèbre", null],
        ["INBOX.Projets.2024", null],
        ["archives", null],
      ] as Array<[string, string | null]>,
      want: ["INBOX", "  2024", "archives", "Zèbre"],
    },
    {
      name: "roles first in their rank, numbers by value, accents ignored",
      paths: [
        ["Dossier 10", null],
        ["Trash", "trash"],
        ["Dossier 9", null],
        ["Sent", "sent"],
        ["INBOX", "inbox"],
        ["Écoles", null],
      ] as Array<[string, string | null]>,
      want: ["INBOX", "Sent", "Trash", "Dossier 9", "Dossier 10", "Écoles"],
    },
  ])("$name", ({ paths, want }) => {
    expect(tree(paths)).toEqual(want);
  });

  it("knows every folder's descendants, and a role folder never has a parent", () => {
    const folders = buildFolderTree([
      folderItem("a1", "INBOX", { delimiter: ".", role: "inbox" }),
      folderItem("a1", "INBOX.Sent", { delimiter: ".", role: "sent" }),
      folderItem("a1", "INBOX.A", { delimiter: "." }),
      folderItem("a1", "INBOX.A.B", { delimiter: "." }),
    ]);
    expect(folders.find((f) => f.path === "INBOX")?.descendants).toEqual(["a1:INBOX.A", "a1:INBOX.A.B"]);
    expect(folders.find((f) => f.path === "INBOX.Sent")?.depth).toBe(0);
  });
});

describe("dates", () => {
  const now = new Date("2026-12-29T15:00:00+01:00");
  it.each([
    ["2026-12-29T08:05:00+01:00", "08:05", "Aujourd’hui"],
    ["2026-12-28T23:59:00+01:00", "Hier", "Hier"],
    ["2026-12-25T10:00:00+01:00", "vendredi", "Cette semaine"],
    ["2026-12-22T16:00:00+01:00", "22 déc.", "Cette semaine"],
    ["2026-12-22T14:00:00+01:00", "22 déc.", "Plus ancien"],
    ["2025-03-02T10:00:00+01:00", "2 mars 2025", "Plus ancien"],
  ])("%s reads %s under %s", (iso, short, group) => {
    expect(shortDate(iso, now)).toBe(short);
    expect(dateGroup(iso, now)).toBe(group);
  });

  it.each([
    ["2026-05-31", "3months", "2026-02-28"],
    ["2026-05-31", "6months", "2025-11-30"],
    ["2026-01-15", "september", "2025-09-01"],
    ["2026-01-15", "all", null],
  ] as const)("from %s the period %s starts on %s", (today, period, start) => {
    const [y, m, d] = today.split("-").map(Number);
    expect(historyStart(period, new Date(y ?? 0, (m ?? 1) - 1, d))).toBe(start);
  });
});

describe("items", () => {
  it.each([
    ["Zoé Martin", "ZM"],
    ["<zoe.martin@example.fr>", "ZM"],
    ['"@."', "?"],
    ["élodie", "É"],
    ["\u00a0ß  straße", "SSS"],
    ["𝒜lice\u2003\u{1F600}bob\tcarl", "𝒜\u{1F600}"],
    ["Anne\u200bMarie", "A"],
    ["a\u3000b\ufeffc", "AB"],
    ["", "?"],
  ])("initials of %s are %s", (sender, initials) => {
    expect(initialsOf(sender)).toBe(initials);
  });

  it.each(["zoe@example.fr", "Zoé", "𝒜lice 😀", "a\ud800b", "\udc00x", ""])(
    "hashes %j per code point by its first UTF-16 unit",
    (text) => {
      let h = 0;
      for (const ch of text) h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
      expect(senderColour(text)).toBe(SENDER_COLOURS[Math.abs(h) % 6]);
    },
  );

  it("gives each UID of a folder one id for good, and the way back, whatever the UID", () => {
    const registry = new MessageRegistry();
    const uids = [
      ...Array.from({ length: 5000 }, (_, i) => (i * 2654435761) % 4294967296),
      4294967295,
      0,
      -1,
      2.5,
      2 ** 40,
    ];
    const idOf = registry.folderIds("a1", "INBOX", 7);
    const ids = uids.map(idOf);
    const distinct = new Set(uids);
    expect(new Set(ids).size).toBe(distinct.size);
    expect(uids.map(registry.folderIds("a1", "INBOX", 7))).toEqual(ids);
    expect(registry.idFor("a1", "INBOX", null, uids[3] ?? 0)).not.toBe(ids[3]);
    uids.forEach((uid, k) =>
      expect(registry.lookup(ids[k] ?? 0)).toEqual({ accountId: "a1", path: "INBOX", uid, uidValidity: "7" }),
    );
    expect(registry.lookup(0)).toBeUndefined();
    expect(registry.lookup(1.5)).toBeUndefined();
  });

  it.each([
    {
      change: {},
      validity: 7,
      want: { sender: "Zoé Martin", initials: "ZM", colourOf: "zoe@example.fr", subject: "Sujet 3", important: false },
      reference: { mailbox: "Dossier/Sous", uid: "3", uidValidity: "7" },
    },
    {
      change: { fromName: "", subject: "", important: true },
      validity: null,
      want: {
        sender: "zoe@example.fr",
        initials: "ZE",
        colourOf: "zoe@example.fr",
        subject: "(Sans objet)",
        important: true,
      },
      reference: { mailbox: "Dossier/Sous", uid: "3" },
    },
    {
      change: { fromName: "", fromAddress: "" },
      validity: 0,
      want: {
        sender: "Expéditeur inconnu",
        initials: "EI",
        colourOf: "Expéditeur inconnu",
        subject: "Sujet 3",
        important: false,
      },
      reference: { mailbox: "Dossier/Sous", uid: "3", uidValidity: "0" },
    },
  ])(
    "builds an item of $want.sender, and its changed copies read the same",
    ({ change, validity, want, reference }) => {
      const m = toMessageItem(9, "a1", "Dossier/Sous", validity, summary(3, change));
      const fields = (x: typeof m) => ({
        sender: x.sender,
        initials: x.initials,
        colour: x.color,
        subject: x.subject,
        important: "importance" in x,
        reference: x.remoteReference,
      });
      const expected = {
        sender: want.sender,
        initials: want.initials,
        colour: senderColour(want.colourOf),
        subject: want.subject,
        important: want.important,
        reference,
      };
      expect(fields(m)).toEqual(expected);
      expect([m.folderId, m.receivedAt, m.time, m.importance]).toEqual([
        "a1:Dossier/Sous",
        "2026-12-13T08:00:00.000Z",
        Date.UTC(2026, 11, 13, 8),
        want.important ? "manual" : undefined,
      ]);
      const read = withChanges(m, { unread: true, keywords: ["$label1"] });
      expect(fields(read)).toEqual(expected);
      expect([read.unread, read.keywords, m.unread, m.keywords]).toEqual([true, ["$label1"], false, []]);
      expect(fields(withChanges(m, { importance: "manual" }))).toEqual({ ...expected, important: true });
    },
  );

  it("reads every field of a generated corpus of summaries as a plain record of them would, copies of copies too", () => {
    let state = 4241;
    const rand = (n: number) => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state % n;
    };
    const pick = <T>(values: readonly T[]) => values[rand(values.length)] as T;
    const dates = ["2026-12-13T08:00:00Z", "2026-12-13T09:00:00+01:00", "+010000-01-01T00:00:00Z", "", "hier"];
    const fields = [
      "id",
      "accountId",
      "folderId",
      "sender",
      "senderEmail",
      "to",
      "cc",
      "initials",
      "subject",
      "preview",
      "body",
      "receivedAt",
      "time",
      "unread",
      "favorite",
      "importance",
      "color",
      "hasAttachments",
      "messageId",
      "inReplyTo",
      "references",
      "keywords",
      "remoteReference",
    ] as const;
    const read = (m: MessageItem) => Object.fromEntries(fields.map((f) => [f, m[f]]));
    for (let k = 0; k < 200; k += 1) {
      const s = summary(k + 1, {
        fromName: pick(["Zoé Martin", ""]),
        fromAddress: pick(["zoe@example.fr", "", undefined as unknown as string]),
        to: pick([["moi@example.fr"], [], undefined as unknown as string[]]),
        cc: pick([["lina@example.fr"], undefined as unknown as string[]]),
        subject: pick(["Budget", ""]),
        date: pick(dates),
        seen: rand(2) === 0,
        flagged: rand(2) === 0,
        hasAttachments: rand(2) === 0,
        important: rand(2) === 0,
        keywords: pick([["$label1"], [], undefined as unknown as string[]]),
        messageId: pick(["<a@x>", null]),
        inReplyTo: pick(["<b@x>", null]),
        references: pick([["<c@x>"], undefined as unknown as string[]]),
      });
      const [validity, path] = pick([
        [7, "INBOX"],
        [null, "Dossier/Sous"],
      ] as const);
      const m = toMessageItem(k + 1, pick(["a1", "a2"]), path, validity, s);
      const sender = s.fromName || s.fromAddress || "Expéditeur inconnu";
      const t = s.date ? Date.parse(s.date) : NaN;
      const want = {
        id: k + 1,
        accountId: m.accountId,
        folderId: `${m.accountId}:${path}`,
        sender,
        senderEmail: s.fromAddress ?? "",
        to: s.to ?? [],
        cc: s.cc ?? [],
        initials: initialsOf(sender),
        subject: s.subject ? s.subject : "(Sans objet)",
        preview: "",
        body: "",
        receivedAt: new Date(Number.isNaN(t) ? 0 : t).toISOString(),
        time: Number.isNaN(t) ? 0 : t,
        unread: !s.seen,
        favorite: s.flagged,
        importance: s.important ? "manual" : undefined,
        color: senderColour(s.fromAddress || sender),
        hasAttachments: s.hasAttachments,
        messageId: s.messageId ?? "",
        inReplyTo: s.inReplyTo ?? "",
        references: s.references ?? [],
        keywords: s.keywords ?? [],
        remoteReference:
          validity === null
            ? { mailbox: path, uid: String(k + 1) }
            : { mailbox: path, uid: String(k + 1), uidValidity: "7" },
      };
      expect(read(m)).toEqual(want);
      // A copy changed twice, each time through a field the item reads from its summary.
      const labelled = withChanges(m, { keywords: ["$label2"], to: ["autre@example.fr"] });
      const twice = withChanges(labelled, { unread: !m.unread, hasAttachments: !m.hasAttachments });
      expect(read(twice)).toEqual({
        ...want,
        keywords: ["$label2"],
        to: ["autre@example.fr"],
        unread: !m.unread,
        hasAttachments: !m.hasAttachments,
      });
      expect(read(labelled)).toEqual({ ...want, keywords: ["$label2"], to: ["autre@example.fr"] });
      expect(read(m)).toEqual(want);
    }
  });

  it("picks the sender colour by the 32-bit hash of the address", () => {
    // "a" hashes to 97: entry 1; a long address overflows 32 bits and still lands in the list.
    expect(senderColour("a")).toBe("#CDE7B0");
    expect(["#F9C6D7", "#CDE7B0", "#BFE3FA", "#FFE0B8", "#DCCBF6", "#F6E7A6"]).toContain(
      senderColour("une.adresse.tres.longue@exemple.example.fr"),
    );
  });
});

describe("actions", () => {
  const list = Array.from({ length: 5 }, () => item());
  const ids = list.map((m) => m.id);
  it.each([
    ["the middle one", [ids[2]], ids[3]],
    ["the last one", [ids[4]], ids[3]],
    ["two in the middle", [ids[1], ids[2]], ids[3]],
    ["all of them", ids, undefined],
    ["one not listed", [-1], undefined],
  ])("moving %s selects the right follow-up", (_, moved, next) => {
    expect(followUpId(list, moved as number[])).toBe(next);
  });

  it.each([
    ["archive", 3, 2, ["Dossier plein."], "", false, "3 messages archivés. 2 messages non traités : Dossier plein."],
    ["archive", 3, 2, [], "", false, "3 messages archivés. 2 messages non traités : le serveur ne les a pas déplacés."],
    [
      "trash",
      1,
      0,
      [],
      "",
      true,
      "1 message mis à la corbeille. Le serveur les retirera du dossier d’origine lors de sa prochaine purge.",
    ],
    ["folder", 2, 0, [], "Projets", false, "2 messages déplacés vers « Projets »."],
    ["folder", 0, 1, ["Refusé."], "Projets", false, "1 message non traité : Refusé."],
    ["folder", 0, 0, [], "Projets", false, ""],
  ] as const)("%s of %i with %i failures reads the right report", (kind, n, f, errors, label, pending, text) => {
    expect(moveReportText(kind, n, f, errors, label, pending)).toBe(text);
  });

  it.each([
    [0, "0 o"],
    [1023, "1023 o"],
    [1536, "2 Ko"],
    [2_621_440, "2,5 Mo"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("takes the extension from the name, else from the type", () => {
    expect(extensionOf("Compte.Rendu.PDF", "application/pdf")).toBe("pdf");
    expect(extensionOf("facture", "application/pdf")).toBe("pdf");
  });

  it("prefills replies: own address out, the sender once, Cc without the To", () => {
    const m = item({
      fromName: "Zoé",
      fromAddress: "zoe@example.fr",
      subject: "RE: Fwd: Budget",
      to: ["Moi <moi@example.fr>", "ZOE@example.fr", "Paul <paul@example.fr>", "paul@example.fr"],
      cc: ["paul@example.fr", "Lina <lina@example.fr>", ""],
    });
    expect(replyPrefill("replyAll", m, "moi@example.fr", "INBOX", 12)).toEqual({
      mode: "replyAll",
      accountId: "a1",
      subject: "Re : Budget",
      to: ["zoe@example.fr", "paul@example.fr"],
      cc: ["lina@example.fr"],
      original: { folder: "INBOX", uid: 12 },
    });
    expect(replyPrefill("reply", m, "moi@example.fr", "INBOX", 12)).toMatchObject({ to: ["zoe@example.fr"], cc: [] });
    expect(replyPrefill("forward", m, "moi@example.fr", "INBOX", 12)).toMatchObject({
      subject: "Tr : Budget",
      to: [],
      cc: [],
    });
  });

  it("searches every word without accents and filters", () => {
    const a = item({ subject: "Réunion d’équipe", fromName: "Zoé" });
    const b = item({ subject: "Budget", seen: false, hasAttachments: true });
    expect(filterMessages([a, b], "reunion ZOE", "all")).toEqual([a]);
    expect(filterMessages([a, b], "", "unread")).toEqual([b]);
    expect(filterMessages([a, b], "", "attachments")).toEqual([b]);
    expect(filterMessages([a, b], "budget zoé", "all")).toEqual([b]);
  });
});

describe("labels", () => {
  it.each([
    ["Réunion d’équipe (CA)", [], "reunion_d_equipe__ca_"],
    ["Junk", [], "mervok_junk"],
    ["important", [], "mervok_important"],
    ["$$$", [], "etiquette"],
    ["$$$", ["etiquette"], "etiquette_2"],
    ["Travail", ["TRAVAIL", "travail_2"], "travail_3"],
    ["x".repeat(60), ["x".repeat(48)], `${"x".repeat(48)}_2`],
    ['a*b%c{d}"e\\f]g', [], "a_b_c_d}_e_f_g"],
  ])("%s with %j used gets %s", (name, used, keyword) => {
    expect(deriveKeyword(name, used)).toBe(keyword);
  });

  it("keys a message by account and Message-ID, else by folder, UIDVALIDITY and UID", () => {
    const a = item({ messageId: "<x@y>", path: "INBOX" });
    const b = item({ messageId: "<x@y>", path: "Archives" });
    const c = item({ messageId: null, path: "INBOX" });
    expect(localKey(a)).toBe(localKey(b));
    expect(localKeySource(c)).toBe(`a1:INBOX\u00007\u0000${c.remoteReference.uid}`);
    // The two 32-bit FNV-style hashes, computed here with exact integers.
    const exact = (text: string, seed: bigint, prime: bigint) => {
      let h = seed;
      for (let i = 0; i < text.length; i += 1) h = ((h ^ BigInt(text.charCodeAt(i))) * prime) % 2n ** 32n;
      return h.toString(36);
    };
    const source = localKeySource(c);
    expect(localKey(c)).toBe(exact(source, 2166136261n, 16777619n) + exact(source, 2654435769n, 2246822507n));
  });

  it("lists server keywords, then local ones, labels by keyword, reserved ones hidden", () => {
    const m = item({ keywords: ["$label2", "travail_2", "$Junk", "REUNION"] });
    const shown = messageLabels(m, {
      labels: [{ id: "1", name: "Réunion", color: "#2f80c8", keyword: "reunion" }],
      folderColors: {},
      local: { [localKey(m)]: ["reunion", "perso"] },
    });
    expect(shown.map((l) => [l.name, l.color, l.local, l.server])).toEqual([
      ["Travail", "#e8833a", false, false],
      ["travail_2", "#7b8794", false, true],
      ["Réunion", "#2f80c8", false, false],
      ["perso", "#7b8794", true, false],
    ]);
  });
});
