import { describe, expect, it } from "vitest";
import type { DavContactValue, ViewContact, ViewGroup } from "../bridge/conversions";
import { contactWrite, draftOf, editedValues } from "./edit";
import {
  copyName,
  defaultPublishBook,
  duplicateGroup,
  memberCount,
  publishPlan,
  readLocalGroups,
  recipientGroup,
  type AddressBook,
  type LocalGroup,
} from "./groups";
import {
  deletePlan,
  deletedToast,
  emptyState,
  filterContacts,
  indexContacts,
  listRows,
  writeToContacts,
} from "./model";
import { headingLetter, listedName, sortContacts, valueLabel } from "./names";

let serial = 0;
function contact(over: Partial<ViewContact> = {}): ViewContact {
  serial += 1;
  return {
    id: `c${serial}`,
    firstName: "",
    lastName: "",
    displayName: "",
    emails: [],
    phones: [],
    source: "carddav",
    remoteId: `uid-${serial}`,
    etag: '"e"',
    accountId: "a1",
    addressBookId: "b1",
    addressBookName: "Contacts",
    resourceId: `/u/contacts/${serial}.vcf`,
    editable: true,
    ...over,
  };
}
const email = (value: string, label = "other", primary = false, id = `id-${value}`): DavContactValue => ({
  id,
  value,
  label,
  primary,
});

describe("names, order and headings", () => {
  it.each([
    [{ firstName: "Éric", lastName: "dupont", displayName: "Éric Dupont" }, "DUPONT Éric", "D"],
    [{ firstName: "", lastName: "", displayName: "  Zoé Martin " }, "Zoé Martin", "Z"],
    [{ firstName: " Ana ", lastName: "", displayName: "x" }, "Ana", "A"],
    [{ firstName: "", lastName: "ıñigo", displayName: "x" }, "IÑIGO", "I"],
    [{ firstName: "", lastName: "", displayName: "" }, "", "#"],
  ])("%j is listed as %s under %s", (names, listed, letter) => {
    const name = listedName(contact(names));
    expect(name).toBe(listed);
    expect(headingLetter(name)).toBe(letter);
  });

  it("orders in French, ignoring case, accents and punctuation, digit runs as numbers", () => {
    const names = [
      { lastName: "Zola", firstName: "Émile" },
      { lastName: "élan", firstName: "b" },
      { lastName: "Elan", firstName: "A" },
      { lastName: "", firstName: "", displayName: "Bureau 10" },
      { lastName: "", firstName: "", displayName: "Bureau 9" },
      { lastName: "d'Arc", firstName: "Jeanne" },
      { lastName: "Dupont", firstName: "Éric" },
    ].map((n) => contact({ displayName: "", ...n }));
    const rows = listRows(indexContacts(sortContacts(names)));
    expect(rows.map((r) => (r.kind === "heading" ? `[${r.letter}]` : r.name))).toEqual([
      "[B]",
      "Bureau 9",
      "Bureau 10",
      "[D]",
      "D'ARC Jeanne",
      "DUPONT Éric",
      "[E]",
      "ELAN A",
      "ÉLAN b",
      "[Z]",
      "ZOLA Émile",
    ]);
  });
});

describe("value labels", () => {
  it.each([
    ["INTERNET,WORK,pref", "email", "Travail"],
    ["x-school", "email", "School"],
    ["internet", "email", "E-mail"],
    ["other", "email", "Autre"],
    ["", "phone", "Téléphone"],
    ["voice", "phone", "Téléphone"],
    ["CELL,VOICE", "phone", "Mobile"],
    ["type=home; type=fax", "phone", "Domicile · Fax"],
    ["cell,iphone,work", "phone", "Mobile · Travail"],
    ["PREF", "email", "E-mail"],
  ] as const)("%s (%s) → %s", (label, kind, shown) => {
    expect(valueLabel(label, kind)).toBe(shown);
  });
});

describe("search", () => {
  const all = indexContacts([
    contact({ displayName: "Hélène Roux", organization: "Mairie", emails: [email("helene@ville.fr")] }),
    contact({ displayName: "Paul Roux", title: "Maître-nageur", phones: [email("06 12 34 56 78")] }),
  ]);
  it.each([
    ["helene", ["Hélène Roux"]],
    ["ROUX mairie", ["Hélène Roux"]],
    ["maitre", ["Paul Roux"]],
    ["56 78", ["Paul Roux"]],
    ["roux", ["Hélène Roux", "Paul Roux"]],
    ["roux piscine", []],
  ])("%s finds %o", (query, found) => {
    expect(filterContacts(all, query, null).map((x) => x.contact.displayName)).toEqual(found);
  });
  it("keeps only the chosen group's members", () => {
    const group: LocalGroup = { id: "g", name: "G", memberIds: [all[1]?.contact.id ?? ""], source: "local" };
    expect(filterContacts(all, "roux", group).map((x) => x.contact.displayName)).toEqual(["Paul Roux"]);
  });
});

describe("groups", () => {
  const server = (over: Partial<ViewGroup>): ViewGroup => ({
    id: "s",
    name: "Parents",
    source: "carddav",
    accountId: "a1",
    memberIds: [],
    ...over,
  });

  it.each([
    ["e-mail members count as they are", server({ memberEmails: ["a@x.fr", "b@x.fr"], memberIds: ["c1"] }), 2],
    [
      "uid members: distinct cards plus unmatched entries",
      server({ memberIds: ["c1", "c2", "c1"], memberAddresses: ["u9", "u9", "u8"] }),
      4,
    ],
    ["an empty group", server({}), 0],
  ])("member count: %s", (_, group, n) => {
    expect(memberCount(group)).toBe(n);
  });

  it("names copies (copie), then (copie 2), trimmed and case-blind, a blank name as Groupe", () => {
    const groups: Array<ViewGroup | LocalGroup> = [server({})];
    const first = duplicateGroup(groups[0] as ViewGroup, groups, "l1");
    groups.push(first);
    const second = duplicateGroup(groups[0] as ViewGroup, groups, "l2");
    expect([first.name, second.name]).toEqual(["Parents (copie)", "Parents (copie 2)"]);
    expect(copyName("parents", [...groups, second, { ...second, name: " PARENTS (COPIE 3) " }])).toBe(
      "parents (copie 4)",
    );
    expect(copyName("  ", [])).toBe("Groupe (copie)");
  });

  it("copies members without repeats and trims addresses", () => {
    const copy = duplicateGroup(
      server({ memberIds: ["c1", "c1", "c2"], memberAddresses: [" u9 ", "", "u9"], memberEmails: ["a@x.fr"] }),
      [],
      "l1",
    );
    expect(copy).toEqual({
      id: "l1",
      name: "Parents (copie)",
      memberIds: ["c1", "c2"],
      memberAddresses: ["u9"],
      memberEmails: ["a@x.fr"],
      source: "local",
    });
    expect(duplicateGroup(server({}), [], "l2")).not.toHaveProperty("memberAddresses");
  });

  it("builds recipient groups of valid, distinct addresses named from the account's contacts", () => {
    const anne = contact({ displayName: " Anne ", emails: [email("Anne@Ville.fr")] });
    const other = contact({ displayName: "Autre compte", accountId: "a2", emails: [email("bob@ville.fr")] });
    const bob = contact({ displayName: "Bob", emails: [email("bob@ville.fr")] });
    const group = server({
      memberIds: [anne.id, bob.id],
      memberAddresses: ["nodot@ville", "sans-fiche@ville.fr", "ANNE@ville.fr"],
    });
    expect(recipientGroup(group, [anne, other, bob])).toEqual({
      field: "to",
      groupId: "s",
      accountId: "a1",
      name: "Parents",
      members: [
        { email: "sans-fiche@ville.fr", name: "" },
        { email: "ANNE@ville.fr", name: "Anne" },
        { email: "bob@ville.fr", name: "Bob" },
      ],
      excluded: [],
    });
    const local: LocalGroup = { id: "l", name: "Voisins", memberIds: [bob.id], source: "local" };
    expect(recipientGroup(local, [other, bob])).toEqual({
      field: "to",
      groupId: "l",
      name: "Voisins",
      members: [{ email: "bob@ville.fr", name: "Autre compte" }],
      excluded: [],
    });
  });

  it("reads the stored local groups, dropping entries of the wrong shape", () => {
    expect(readLocalGroups({ id: "x" })).toEqual([]);
    expect(
      readLocalGroups([
        { id: "g1", name: "A", memberIds: ["c1", 3], memberEmails: "no", linkedRemote: { uid: 1 } },
        { id: "g2", name: 5, memberIds: [] },
        { name: "B", memberIds: [] },
        null,
        {
          id: "g3",
          name: "C",
          memberIds: [],
          memberAddresses: ["x@y.fr"],
          linkedRemote: { accountId: "a", addressBookId: "b", uid: "s", name: "C", at: 5 },
        },
      ]),
    ).toEqual([
      { id: "g1", name: "A", memberIds: ["c1"], source: "local" },
      {
        id: "g3",
        name: "C",
        memberIds: [],
        memberAddresses: ["x@y.fr"],
        linkedRemote: { accountId: "a", addressBookId: "b", uid: "s", name: "C", at: 5 },
        source: "local",
      },
    ]);
  });
});

describe("publishing a local group", () => {
  const book = (id: string, over: Partial<AddressBook> = {}): AddressBook => ({
    id,
    accountId: "a1",
    name: id,
    path: `/u/${id}/`,
    parentId: null,
    readOnly: false,
    memberCount: 1,
    ignoredMembers: 0,
    unreadableMembers: 0,
    error: null,
    ...over,
  });
  const inB2 = contact({ addressBookId: "b2" });
  const inB1 = contact({ addressBookId: "b1" });
  const noUid = contact({ addressBookId: "b2", remoteId: "" });
  const group: LocalGroup = {
    id: "l",
    name: "Parents",
    memberIds: [inB2.id, noUid.id, inB1.id],
    memberAddresses: ["x@y.fr"],
    source: "local",
  };

  it("starts on the book holding the most members, the first on a tie", () => {
    expect(defaultPublishBook(group, [book("b1"), book("b2")], [inB2, inB1, noUid])?.id).toBe("b2");
    expect(defaultPublishBook(group, [book("b3"), book("b4")], [inB2])?.id).toBe("b3");
  });

  it("counts what can be published, and links to a same-name group instead", () => {
    const plan = publishPlan(group, book("b2"), [inB2, inB1, noUid], []);
    expect(plan.publishable.map((c) => c.id)).toEqual([inB2.id]);
    expect(plan.left).toBe(3);
    expect(publishPlan(group, book("b9"), [inB2], []).publishable).toEqual([]);
    const same: ViewGroup = {
      id: "s",
      name: " parents ",
      source: "carddav",
      accountId: "a1",
      addressBookId: "b2",
      memberIds: [],
    };
    expect(publishPlan(group, book("b2"), [], [same]).sameName).toBe(same);
    expect(publishPlan(group, book("b1"), [], [same]).sameName).toBeUndefined();
  });
});

describe("editing addresses and numbers", () => {
  const work = email("pro@ville.fr", "INTERNET,WORK", true, "w");
  const home = email("moi@maison.fr", "HOME", false, "h");

  it.each([
    ["deleting the first of two keeps the second's own value", "moi@maison.fr", [home]],
    ["reordering keeps each value", "moi@maison.fr\npro@ville.fr", [home, work]],
    [
      "a changed line takes its position's value",
      "pro@ville.fr\nneuf@maison.fr",
      [work, { id: "h", value: "neuf@maison.fr", label: "HOME", primary: false }],
    ],
    [
      "lines beyond the old ones are new, never a second preferred one",
      " \nneuf@x.fr\npro@ville.fr\nmoi@maison.fr\nautre@x.fr",
      [
        { id: "email-0", value: "neuf@x.fr", label: "other", primary: false },
        work,
        home,
        { id: "email-3", value: "autre@x.fr", label: "other", primary: false },
      ],
    ],
  ])("%s", (_, text, values) => {
    expect(editedValues(text, [work, home], "email")).toEqual(values);
  });

  it("gives the first new line the preferred mark when nothing was kept", () => {
    expect(editedValues("01 02\n03 04\n", [], "phone")).toEqual([
      { id: "phone-0", value: "01 02", label: "other", primary: true },
      { id: "phone-1", value: "03 04", label: "other", primary: false },
    ]);
  });

  it("sends the edited card's keys and falls back to the names for a blank display name", () => {
    const c = contact({ firstName: "Éric", lastName: "Dupont", displayName: "É. D.", emails: [work, home] });
    const draft = { ...draftOf(c), displayName: "  ", emails: "moi@maison.fr" };
    expect(contactWrite(draft, c)).toMatchObject({
      addressBookId: "b1",
      resourceId: c.resourceId,
      etag: c.etag,
      uid: c.remoteId,
      displayName: "Éric Dupont",
      emails: [home],
      phones: [],
    });
    const fresh = contactWrite({ ...draft, addressBookId: "b2" }, null);
    expect(fresh).not.toHaveProperty("resourceId");
    expect(fresh.addressBookId).toBe("b2");
  });
});

describe("empty list, deletion and writing", () => {
  const b = (over: Partial<AddressBook>): AddressBook => ({
    id: "b",
    accountId: "a1",
    name: "Contacts",
    path: "",
    parentId: null,
    readOnly: false,
    memberCount: 0,
    ignoredMembers: 0,
    unreadableMembers: 0,
    error: null,
    ...over,
  });
  it.each([
    [{ books: [b({ error: "délai dépassé" })] }, "Contacts non synchronisés", ["Contacts · Erreur : délai dépassé"]],
    [
      { books: [b({}), b({ path: "/u/b/", memberCount: null })] },
      "Aucun contact affichable",
      ["Contacts · 0 fiche annoncée par le serveur", "/u/b/ · Pas encore synchronisé."],
    ],
    [{ books: [b({})] }, "Carnets vides sur le serveur", ["Contacts · 0 fiche annoncée par le serveur"]],
    [
      { books: [b({ memberCount: 3, ignoredMembers: 1, unreadableMembers: 2 })] },
      "Aucun contact affichable",
      [
        "Contacts · 3 fiches annoncées par le serveur · 1 élément(s) d’un autre type ignoré(s) · 2 fiche(s) illisible(s)",
      ],
    ],
    [{ books: [] }, "Aucun carnet d’adresses", []],
    [{ books: [b({})], loading: true }, "Synchronisation des contacts…", []],
    [{ books: [b({})], query: "zz" }, "Aucun résultat", []],
  ])("empty state %#", (input, title, books) => {
    const state = emptyState({ query: "", loading: false, group: null, ignored: ["Agenda partagé"], ...input });
    expect(state.title).toBe(title);
    expect(state.books).toEqual(books);
  });

  it("plans a deletion skipping read-only cards and says what happened", () => {
    const ok = contact({ displayName: "Anne" });
    const locked = contact({ editable: false });
    expect(deletePlan([locked])).toBeNull();
    const one = deletePlan([ok, locked]);
    expect(one).toMatchObject({
      title: "Supprimer « Anne » ?",
      text: "La fiche sera supprimée du serveur CardDAV. Cette action est définitive. 1 fiche d’un carnet en lecture seule sera ignorée.",
    });
    if (!one) return;
    expect(deletedToast({ deleted: 1, errors: [] }, one)).toBe("« Anne » supprimé.");
    const two = deletePlan([ok, contact(), contact(), locked, locked]);
    expect(two?.title).toBe("Supprimer 3 contacts ?");
    expect(two?.text).toMatch(/^Les fiches seront .* 2 fiches d’un carnet en lecture seule seront ignorées\.$/);
    if (!two) return;
    expect(deletedToast({ deleted: 2, errors: ["Compte : conflit"] }, two)).toBe(
      "2 supprimés, 1 en échec : Compte : conflit",
    );
    expect(deletedToast({ deleted: 3, errors: [] }, two)).toBe("3 contacts supprimés.");
  });

  it("writes to the first address of each contact, with the account only when they share one", () => {
    const a = contact({ emails: [email("a@x.fr"), email("a2@x.fr")] });
    const c = contact({ accountId: "a2", emails: [email("c@x.fr")] });
    expect(writeToContacts([a, contact()])).toEqual({ mode: "new", to: ["a@x.fr"], accountId: "a1" });
    expect(writeToContacts([a, c])).toEqual({ mode: "new", to: ["a@x.fr", "c@x.fr"] });
    expect(writeToContacts([contact()])).toBeNull();
  });
});
