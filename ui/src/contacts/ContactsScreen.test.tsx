// The contacts view's columns against the fake bridge: the commands its writes send, the
// composer windows it opens, its menus, dialogs and keys, and the local groups store.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { commandApi } from "../bridge/commands";
import type { DavContact, DavContactGroup, ViewContact, ViewGroup } from "../bridge/conversions";
import { toViewContact, toViewGroup } from "../bridge/conversions";
import { errorText } from "../bridge/bridge";
import { decodePrefill } from "../bridge/windows";
import { PREF_KEYS, prefStorageKey, readPref } from "../prefs/storage";
import { installFakeBridge } from "../test/fakeBridge";
import { ContactsScreen, type ContactsData, type ContactsOps } from "./ContactsScreen";
import type { AddressBook } from "./groups";
import { createLocalGroupsStore } from "./localGroups";

const flush = async () => {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
  });
};

const value = (id: string, v: string, label: string, primary = false) => ({ id, value: v, label, primary });

function card(n: number, over: Partial<DavContact>): DavContact {
  return {
    id: `c${n}`,
    uid: `uid-${n}`,
    firstName: "",
    lastName: "",
    displayName: "",
    emails: [],
    phones: [],
    organization: null,
    title: null,
    note: null,
    accountId: "a1",
    addressBookId: "b1",
    addressBookName: "Contacts",
    resourceId: `/u/contacts/${n}.vcf`,
    etag: `"e${n}"`,
    readOnly: false,
    ...over,
  };
}

const CARDS: DavContact[] = [
  card(1, {
    firstName: "Éric",
    lastName: "dupont",
    displayName: "Éric Dupont",
    emails: [value("w", "eric@bureau.fr", "INTERNET,WORK,pref", true), value("h", "eric@maison.fr", "HOME")],
    phones: [value("t", "06 01 02 03 04", "CELL")],
    title: "Ingénieur",
  }),
  card(2, { displayName: "Anne Martin", emails: [value("a", "anne@ville.fr", "other")] }),
  card(3, { displayName: "Lecture Seule", readOnly: true, addressBookId: "b2", addressBookName: "Partagé" }),
];

const BOOK: AddressBook = {
  id: "b1",
  accountId: "a1",
  name: "Contacts",
  path: "/u/contacts/",
  parentId: null,
  readOnly: false,
  memberCount: 2,
  ignoredMembers: 0,
  unreadableMembers: 0,
  error: null,
};

const PARENTS: DavContactGroup = {
  id: "g1",
  name: "Parents",
  accountId: "a1",
  addressBookId: "b1",
  // Members as the back end resolves them: the cards' addresses, then addresses without a card.
  members: ["anne@ville.fr", "sans-fiche@ville.fr"],
  unresolvedMembers: 0,
  resourceId: "/u/contacts/g1.vcf",
  etag: '"g"',
  uid: "g-uid",
  memberUids: ["uid-2"],
  readOnly: false,
};

// Operations that call the commands the way the window's driver does, without its refreshes.
function bridgeOps(): ContactsOps {
  return {
    refresh: vi.fn<() => void>(),
    saveContact: (accountId, contact) => commandApi.davSaveContact(accountId, contact as never),
    async deleteContacts(list) {
      let deleted = 0;
      const errors: string[] = [];
      for (const c of list) {
        try {
          await commandApi.davDeleteContact(c.accountId, c.addressBookId, c.resourceId, c.etag);
          deleted += 1;
        } catch (error) {
          errors.push(errorText(error));
        }
      }
      return { deleted, errors };
    },
    saveGroup: (accountId, group) => commandApi.davSaveGroup(accountId, group as never) as Promise<DavContactGroup>,
    deleteGroup: (g: ViewGroup) =>
      commandApi.davDeleteGroup(g.accountId, g.addressBookId ?? "", g.resourceId ?? "", g.etag ?? ""),
  };
}

function show(groups: DavContactGroup[] = [PARENTS], books: AddressBook[] = [BOOK]) {
  const fake = installFakeBridge();
  fake.answer("dav_contact_save", null).answer("dav_contact_delete", null).answer("dav_group_delete", null);
  const contacts: ViewContact[] = CARDS.map(toViewContact);
  const data: ContactsData = {
    contacts,
    addressBooks: books,
    groups: groups.map((g) => toViewGroup(g, contacts)),
    ignored: [],
    loading: false,
    errors: [],
  };
  const toast = vi.fn();
  const ops = bridgeOps();
  const store = createLocalGroupsStore(() => 1000);
  const view = render(<ContactsScreen data={data} ops={ops} toast={toast} localGroups={store} />);
  return { fake, toast, ops, store, data, view };
}

const list = () => screen.getByRole("listbox", { name: "Liste des contacts" });
const option = (text: string) => within(list()).getByText(text).closest("[role=option]") as HTMLElement;
const menuItem = (name: string | RegExp) => screen.getByRole("menuitem", { name });

describe("the list and the card", () => {
  it("lists DUPONT Éric under D, shows the first card with its labels and filters by search", async () => {
    const user = userEvent.setup();
    show();
    const texts = within(list())
      .getAllByText(/^[A-Z]$|[a-z]/)
      .map((e) => e.textContent);
    expect(texts.slice(0, 6)).toEqual(["A", "Anne Martin", "anne@ville.fr", "D", "DUPONT Éric", "Ingénieur"]);
    // Nothing selected: the first listed card is shown.
    expect(screen.getByRole("article", { name: "Anne Martin" })).toBeTruthy();
    await user.click(option("DUPONT Éric"));
    const article = screen.getByRole("article", { name: "Éric Dupont" });
    expect(within(article).getByText("Travail")).toBeTruthy();
    expect(within(article).getByText("Domicile")).toBeTruthy();
    expect(within(article).getByText("Mobile")).toBeTruthy();
    expect(within(article).getByText("Carnet « Contacts » · CardDAV.")).toBeTruthy();
    await user.type(screen.getByRole("searchbox", { name: "Nom, adresse, fonction…" }), "ingenieur");
    expect(within(list()).queryByText("Anne Martin")).toBeNull();
    expect(screen.getByText("Annuaire · 1 fiche")).toBeTruthy();
    await user.type(screen.getByRole("searchbox"), " zzz");
    expect(screen.getByText("Rien ne correspond à « ingenieur zzz ».")).toBeTruthy();
  });

  it("saves an edited card keeping each remaining address's own label", async () => {
    const user = userEvent.setup();
    const { fake, toast } = show();
    await user.click(option("DUPONT Éric"));
    await user.click(screen.getByRole("button", { name: "Modifier" }));
    const emails = screen.getByLabelText("Adresses (une par ligne)");
    await user.clear(emails);
    await user.type(emails, "eric@maison.fr");
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    await flush();
    expect(fake.callsOf("dav_contact_save")).toEqual([
      {
        accountId: "a1",
        contact: expect.objectContaining({
          addressBookId: "b1",
          resourceId: "/u/contacts/1.vcf",
          etag: '"e1"',
          uid: "uid-1",
          displayName: "Éric Dupont",
          emails: [{ id: "h", value: "eric@maison.fr", label: "HOME", primary: false }],
          phones: [{ id: "t", value: "06 01 02 03 04", label: "CELL", primary: false }],
        }),
      },
    ]);
    expect(toast).toHaveBeenLastCalledWith("Contact enregistré sur le serveur.");
    expect(screen.queryByRole("form")).toBeNull();
  });

  it("keeps the editor open with the server's refusal", async () => {
    const user = userEvent.setup();
    const { fake, toast } = show();
    fake.reject("dav_contact_save", { code: "dav_conflict", message: "La fiche a changé sur le serveur." });
    await user.click(screen.getByRole("button", { name: "Nouveau contact" }));
    await user.type(screen.getByLabelText("Nom affiché"), "Zoé");
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    await flush();
    expect(fake.callsOf("dav_contact_save")[0]?.contact).not.toHaveProperty("resourceId");
    expect(toast).toHaveBeenLastCalledWith("La fiche a changé sur le serveur.");
    expect(screen.getByRole("form", { name: "Nouveau contact" })).toBeTruthy();
  });

  it("selects all with Ctrl+A, deletes the deletable ones with Delete and skips the read-only card", async () => {
    const user = userEvent.setup();
    const { fake, toast } = show();
    fake.handle("dav_contact_delete", (args, n) => {
      if (n === 1) throw { code: "dav_conflict", message: "conflit" };
      return args && null;
    });
    await user.keyboard("{Control>}a{/Control}");
    expect(screen.getByText("Annuaire · 3 sélectionnés")).toBeTruthy();
    await user.keyboard("{Delete}");
    const dialog = screen.getByRole("alertdialog", { name: "Supprimer 2 contacts ?" });
    expect(
      within(dialog).getByText(
        /Les fiches seront supprimées du serveur CardDAV\. Cette action est définitive\. 1 fiche/,
      ),
    ).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await flush();
    expect(fake.callsOf("dav_contact_delete").map((a) => a.resourceId)).toEqual([
      "/u/contacts/2.vcf",
      "/u/contacts/1.vcf",
    ]);
    expect(toast).toHaveBeenLastCalledWith("1 supprimé, 1 en échec : conflit");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByText("Annuaire · 3 fiches")).toBeTruthy();
    await user.keyboard("{Escape}");
  });

  it("opens the contact menu from Shift+F10 and writes to the shown contact with its account", async () => {
    const user = userEvent.setup();
    const { fake } = show();
    await user.click(option("DUPONT Éric"));
    list().focus();
    await user.keyboard("{Shift>}{F10}{/Shift}");
    expect(menuItem(/^Ajouter à un groupe/).getAttribute("aria-disabled")).toBe("true");
    await user.click(menuItem("Écrire un message"));
    await flush();
    const url = fake.composers[0]?.url ?? "";
    expect(decodePrefill(new URLSearchParams(url.slice(1)).get("draft"))).toEqual({
      mode: "new",
      to: ["eric@bureau.fr"],
      accountId: "a1",
    });
  });
});

describe("groups", () => {
  const groupButton = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}\\d+$`) });

  it("writes to a server group as one recipient group, members counted and named", async () => {
    const user = userEvent.setup();
    const { fake } = show();
    await user.click(groupButton("Parents"));
    await user.click(screen.getByRole("button", { name: "Écrire au groupe (2)" }));
    await flush();
    const prefill = decodePrefill(new URLSearchParams((fake.composers[0]?.url ?? "").slice(1)).get("draft"));
    expect(prefill).toEqual({
      mode: "new",
      accountId: "a1",
      groups: [
        {
          field: "to",
          groupId: "g1",
          accountId: "a1",
          name: "Parents",
          members: [
            { email: "anne@ville.fr", name: "Anne Martin" },
            { email: "sans-fiche@ville.fr", name: "" },
          ],
          excluded: [],
        },
      ],
    });
  });

  it("duplicates twice into local groups, stored and kept in step with another window", async () => {
    const user = userEvent.setup();
    const { toast, store } = show();
    for (let i = 0; i < 2; i += 1) {
      fireEvent.contextMenu(groupButton("Parents"));
      await user.click(menuItem("Dupliquer"));
    }
    expect(toast).toHaveBeenLastCalledWith("Groupe « Parents (copie 2) » créé sur cet ordinateur.");
    const local = within(screen.getByRole("list", { name: "Groupes locaux" }));
    expect(local.getAllByRole("button", { name: /^Parents \(copie/ }).map((b) => b.textContent)).toEqual([
      "Parents (copie)2",
      "Parents (copie 2)2",
    ]);
    const stored = readPref(PREF_KEYS.contactsLocalGroups, []) as Array<{ id: string; name: string }>;
    expect(stored.map((g) => [g.id, g.name])).toEqual([
      ["group-rs-1", "Parents (copie)"],
      ["group-rs-2", "Parents (copie 2)"],
    ]);
    expect(store.get()).toHaveLength(2);
    // Another window removes one: this one reads the key again.
    window.localStorage.setItem(prefStorageKey(PREF_KEYS.contactsLocalGroups), JSON.stringify(stored.slice(0, 1)));
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: prefStorageKey(PREF_KEYS.contactsLocalGroups) }));
    });
    expect(local.getAllByRole("button", { name: /^Parents \(copie/ })).toHaveLength(1);
  });

  it("saves a server group's members in list order and publishes a local copy, then links it", async () => {
    const user = userEvent.setup();
    const { fake, toast } = show();
    fake.handle("dav_group_save", (args) => {
      const group = args.group as { name: string };
      return { ...PARENTS, id: "g-new", name: group.name, resourceId: "/u/contacts/new.vcf" };
    });
    groupButton("Parents").focus();
    await user.keyboard("{Shift>}{F10}{/Shift}");
    await user.click(menuItem("Gérer les membres…"));
    const dialog = screen.getByRole("dialog", { name: "Membres de « Parents »" });
    expect(
      within(dialog).getByText(/1 adresse\(s\) sans fiche ne peuvent pas être gardées par le serveur\./),
    ).toBeTruthy();
    // Only the cards of the group's book are offered; Anne starts ticked.
    expect(within(dialog).queryByText("Lecture Seule")).toBeNull();
    await user.click(within(dialog).getByRole("checkbox", { name: /DUPONT Éric/ }));
    await user.click(within(dialog).getByRole("button", { name: "Enregistrer · 2" }));
    await flush();
    expect(fake.callsOf("dav_group_save")[0]).toEqual({
      accountId: "a1",
      group: {
        addressBookId: "b1",
        resourceId: "/u/contacts/g1.vcf",
        etag: '"g"',
        name: "Parents",
        memberUids: ["uid-2", "uid-1"],
      },
    });
    expect(toast).toHaveBeenLastCalledWith("Groupe enregistré et vérifié sur le serveur.");

    fireEvent.contextMenu(groupButton("Parents"));
    await user.click(menuItem("Dupliquer"));
    fireEvent.contextMenu(groupButton("Parents \\(copie\\)"));
    await user.click(menuItem("Publier sur le serveur…"));
    const publish = screen.getByRole("dialog", { name: "Publier « Parents (copie) » sur le serveur" });
    expect(
      within(publish).getByText(/^1 membre\(s\) seront enregistrés dans le groupe du serveur\. 1 membre\(s\) hors/),
    ).toBeTruthy();
    await user.click(within(publish).getByRole("button", { name: "Publier" }));
    await flush();
    expect(fake.callsOf("dav_group_save")[1]).toEqual({
      accountId: "a1",
      group: { addressBookId: "b1", name: "Parents (copie)", memberUids: ["uid-2"] },
    });
    expect(toast).toHaveBeenLastCalledWith(
      "Groupe « Parents (copie) » publié et vérifié sur le serveur. Le groupe local est conservé.",
    );
    fireEvent.contextMenu(groupButton("Parents \\(copie\\)"));
    expect(menuItem("Publié sur le serveur (« Parents (copie) »)").getAttribute("aria-disabled")).toBe("true");
  });

  it("links a local group to a same-name server group without writing", async () => {
    const user = userEvent.setup();
    const { fake, toast, store } = show([PARENTS, { ...PARENTS, id: "g2", name: "Voisins", members: [] }]);
    store.set([{ id: "l1", name: " voisins ", memberIds: ["c1"], source: "local" }]);
    await flush();
    fireEvent.contextMenu(groupButton("voisins"));
    await user.click(menuItem("Publier sur le serveur…"));
    await user.click(screen.getByRole("button", { name: "Relier" }));
    expect(fake.callsOf("dav_group_save")).toEqual([]);
    expect(toast).toHaveBeenLastCalledWith(
      "Un groupe «  voisins  » existe déjà dans ce carnet : il a été relié, pas recréé.",
    );
    expect(store.get()[0]?.linkedRemote).toMatchObject({ accountId: "a1", addressBookId: "b1", uid: "g2" });
  });

  it("saves a local group's members and name, keeping members whose card is not listed now", async () => {
    const user = userEvent.setup();
    const { store } = show();
    store.set([{ id: "l1", name: "Amis", memberIds: ["c2", "gone"], memberAddresses: ["x@y.fr"], source: "local" }]);
    await flush();
    fireEvent.contextMenu(groupButton("Amis"));
    await user.click(menuItem("Gérer les membres…"));
    const dialog = screen.getByRole("dialog", { name: "Membres de « Amis »" });
    await user.clear(within(dialog).getByRole("textbox", { name: "Nom du groupe" }));
    await user.type(within(dialog).getByRole("textbox", { name: "Nom du groupe" }), "Proches");
    await user.click(within(dialog).getByRole("checkbox", { name: /DUPONT Éric/ }));
    await user.click(within(dialog).getByRole("checkbox", { name: /Anne Martin/ }));
    await user.click(within(dialog).getByRole("button", { name: "Enregistrer · 1" }));
    expect(store.get()).toEqual([
      { id: "l1", name: "Proches", memberIds: ["c1", "gone"], memberAddresses: ["x@y.fr"], source: "local" },
    ]);
    expect(readPref(PREF_KEYS.contactsLocalGroups, [])).toEqual(store.get());
  });

  it("deletes a chosen server group and falls back to all contacts", async () => {
    const user = userEvent.setup();
    const { fake, toast } = show();
    await user.click(groupButton("Parents"));
    expect(screen.getByRole("heading", { name: "Parents" })).toBeTruthy();
    fireEvent.contextMenu(groupButton("Parents"));
    await user.click(menuItem("Supprimer…"));
    const dialog = screen.getByRole("alertdialog", { name: "Supprimer le groupe « Parents » ?" });
    expect(
      within(dialog).getByText(
        "Le groupe est supprimé du serveur (et de vos autres appareils). Les fiches de ses membres sont conservées.",
      ),
    ).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await flush();
    expect(fake.callsOf("dav_group_delete")).toEqual([
      { accountId: "a1", addressBookId: "b1", resourceId: "/u/contacts/g1.vcf", etag: '"g"' },
    ]);
    expect(toast).toHaveBeenLastCalledWith("Groupe « Parents » supprimé.");
    expect(screen.getByRole("heading", { level: 2, name: "Contacts" })).toBeTruthy();
  });

  it("unfolds a group's members, cards first, and writes to an address without a card", async () => {
    const user = userEvent.setup();
    const { fake } = show();
    await user.click(screen.getByRole("button", { name: "Afficher les membres de Parents" }));
    expect(readPref(PREF_KEYS.contactsExpandedGroups, [])).toEqual(["g1"]);
    await user.click(screen.getByRole("button", { name: "sans-fiche@ville.fr" }));
    await flush();
    expect(decodePrefill(new URLSearchParams((fake.composers[0]?.url ?? "").slice(1)).get("draft"))).toEqual({
      mode: "new",
      to: ["sans-fiche@ville.fr"],
      accountId: "a1",
    });
    await user.click(screen.getByRole("button", { name: "Anne Martin" }));
    expect(screen.getByRole("article", { name: "Anne Martin" })).toBeTruthy();
  });
});

describe("empty states", () => {
  it("says why nothing is listed, book by book", () => {
    const fake = installFakeBridge();
    void fake;
    render(
      <ContactsScreen
        data={{
          contacts: [],
          addressBooks: [{ ...BOOK, memberCount: 0, error: "Délai dépassé" }],
          groups: [],
          ignored: ["Agenda (Compte) : collection ignorée"],
          loading: false,
          errors: ["Compte : Délai dépassé"],
        }}
        ops={bridgeOps()}
        toast={vi.fn()}
        localGroups={createLocalGroupsStore()}
      />,
    );
    expect(screen.getByText("Contacts non synchronisés")).toBeTruthy();
    expect(screen.getByText("/u/contacts/ · Erreur : Délai dépassé")).toBeTruthy();
    expect(screen.getByText("Collections non synchronisées :")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Compte : Délai dépassé");
    expect(screen.getByText("Les groupes CardDAV disponibles apparaîtront ici.")).toBeTruthy();
  });
});
