// The dashboard's contacts: one section per server group, one per sub-address-book that holds
// contacts, then the contacts in neither; the search that replaces them; the counts.
import type { DavAddressBookLike, ViewContact, ViewGroup } from "../bridge/conversions";

export interface ContactSection {
  id: string;
  kind: "group" | "book" | "none";
  name: string;
  contacts: ViewContact[];
  unresolved: number;
  // The group or sub-book the section writes to; none for the contacts in no section.
  group?: ViewGroup;
}

const collator = new Intl.Collator("fr", { sensitivity: "base", ignorePunctuation: true, numeric: true });

export function foldText(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLocaleLowerCase("fr");
}

// "DUPONT Éric"; the display name when both names are blank.
export function listedName(c: Pick<ViewContact, "firstName" | "lastName" | "displayName">): string {
  const first = c.firstName.trim();
  const last = c.lastName.trim();
  if (first === "" && last === "") return c.displayName.trim();
  return [last.toLocaleUpperCase("fr"), first].filter((p) => p !== "").join(" ");
}

export function compareContacts(a: ViewContact, b: ViewContact): number {
  const key = (c: ViewContact) => {
    const last = c.lastName.trim();
    const first = c.firstName.trim();
    return last === "" && first === "" ? [c.displayName.trim(), ""] : [last, first];
  };
  const [al, af] = key(a);
  const [bl, bf] = key(b);
  return (
    collator.compare(al ?? "", bl ?? "") ||
    collator.compare(af ?? "", bf ?? "") ||
    collator.compare(a.displayName, b.displayName)
  );
}

const byName = (a: { name: string }, b: { name: string }) => collator.compare(a.name, b.name);

export function contactSections(
  contacts: readonly ViewContact[],
  groups: readonly ViewGroup[],
  books: readonly DavAddressBookLike[],
): ContactSection[] {
  const byId = new Map(contacts.map((c) => [c.id, c]));
  const placed = new Set<string>();
  const members = (ids: readonly string[]) => {
    const out: ViewContact[] = [];
    for (const id of new Set(ids)) {
      const c = byId.get(id);
      if (c) out.push(c);
    }
    return out.sort(compareContacts);
  };
  const groupSections: ContactSection[] = groups
    .filter((g) => !g.id.startsWith("book:"))
    .map((g) => {
      const list = members(g.memberIds);
      for (const c of list) placed.add(c.id);
      return {
        id: `group:${g.id}`,
        kind: "group" as const,
        name: g.name,
        contacts: list,
        unresolved: g.unresolvedMembers ?? 0,
        group: g,
      };
    })
    .sort(byName);
  const bookSections: ContactSection[] = [];
  for (const book of books) {
    if (!book.parentId) continue;
    const list = contacts.filter((c) => c.addressBookId === book.id).sort(compareContacts);
    if (list.length === 0) continue;
    for (const c of list) placed.add(c.id);
    bookSections.push({
      id: `book:${book.id}`,
      kind: "book",
      name: book.name,
      contacts: list,
      unresolved: 0,
      group: {
        id: `book:${book.id}`,
        name: book.name,
        source: "carddav",
        accountId: book.accountId,
        memberIds: list.map((c) => c.id),
      },
    });
  }
  bookSections.sort(byName);
  const rest = contacts.filter((c) => !placed.has(c.id)).sort(compareContacts);
  const sections = [...groupSections, ...bookSections];
  if (rest.length > 0) sections.push({ id: "none", kind: "none", name: "Sans groupe", contacts: rest, unresolved: 0 });
  return sections;
}

// Every term in first name, last name, display name, organization or an e-mail value.
export function searchContacts(contacts: readonly ViewContact[], query: string): ViewContact[] {
  const terms = foldText(query)
    .split(/\s+/)
    .filter((t) => t !== "");
  return contacts
    .filter((c) => {
      const text = foldText(
        [c.firstName, c.lastName, c.displayName, c.organization ?? "", ...c.emails.map((e) => e.value)].join(" "),
      );
      return terms.every((t) => text.includes(t));
    })
    .sort(compareContacts);
}
