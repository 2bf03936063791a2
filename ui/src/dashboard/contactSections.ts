// The dashboard's contacts: one section per server group, one per sub-address-book that holds
// contacts, then the contacts in neither; the search that replaces them.
import { addressBookGroups, type DavAddressBookLike, type ViewContact, type ViewGroup } from "../bridge/conversions";
import { normalise } from "../composer/recipients";
import { contactCollator, sortContacts } from "../contacts/names";
import { dashboardContactsTexts as T } from "../texts/dashboard";

export interface ContactSection {
  id: string;
  name: string;
  contacts: ViewContact[];
  unresolved: number;
  // The group or sub-book the section writes to; none for the contacts in no section.
  group?: ViewGroup;
}

const byName = (a: { name: string }, b: { name: string }) => contactCollator.compare(a.name, b.name);

export function contactSections(
  contacts: readonly ViewContact[],
  groups: readonly ViewGroup[],
  books: readonly DavAddressBookLike[],
): ContactSection[] {
  const byId = new Map(contacts.map((c) => [c.id, c]));
  const placed = new Set<string>();
  const section = (id: string, g: ViewGroup): ContactSection => {
    const members = [...new Set(g.memberIds)].flatMap((m) => byId.get(m) ?? []);
    for (const c of members) placed.add(c.id);
    return { id, name: g.name, contacts: sortContacts(members), unresolved: g.unresolvedMembers ?? 0, group: g };
  };
  const groupSections = groups.map((g) => section(`group:${g.id}`, g)).sort(byName);
  // Sub-book groups already carry the "book:" prefix in their ids.
  const bookSections = addressBookGroups(books, contacts)
    .map((g) => section(g.id, g))
    .sort(byName);
  const rest = contacts.filter((c) => !placed.has(c.id));
  const sections = [...groupSections, ...bookSections];
  if (rest.length > 0) sections.push({ id: "none", name: T.noGroup, contacts: sortContacts(rest), unresolved: 0 });
  return sections;
}

// Every term in first name, last name, display name, organization or an e-mail value.
export function searchContacts(contacts: readonly ViewContact[], query: string): ViewContact[] {
  const terms = normalise(query)
    .split(/\s+/)
    .filter((t) => t !== "");
  return sortContacts(
    contacts.filter((c) => {
      const text = normalise(
        [c.firstName, c.lastName, c.displayName, c.organization ?? "", ...c.emails.map((e) => e.value)].join(" "),
      );
      return terms.every((t) => text.includes(t));
    }),
  );
}
