// The groups of the contacts view: server, sub-book and local groups, their counts, copies,
// recipients, members and publishing.
import type { ViewContact, ViewGroup } from "../bridge/conversions";
import { recipientGroupFrom, type RecipientGroup } from "../composer/recipients";
import { contactsTexts as T } from "../texts/contacts";
import { fill } from "../texts/format";
import { normalise } from "../composer/recipients";
import { matchesTerms, searchTerms } from "./names";

export interface LinkedRemote {
  accountId: string;
  addressBookId: string;
  uid: string;
  name: string;
  at: number;
}

export interface LocalGroup {
  id: string;
  name: string;
  memberIds: string[];
  memberAddresses?: string[];
  memberEmails?: string[];
  linkedRemote?: LinkedRemote;
  source: "local";
}

export type AnyGroup = ViewGroup | LocalGroup;

// The address book records of the snapshots, as they come.
export interface AddressBook {
  id: string;
  accountId: string;
  name: string;
  url?: string;
  path: string;
  parentId: string | null;
  readOnly: boolean;
  memberCount: number | null;
  ignoredMembers: number;
  unreadableMembers: number;
  error: string | null;
}

export const isLocal = (g: AnyGroup): g is LocalGroup => g.source === "local";

// A server group that was read back can have its members and name changed, and be deleted.
export function isEditableServerGroup(g: AnyGroup): boolean {
  if (isLocal(g)) return false;
  return Boolean(g.accountId && g.addressBookId && g.resourceId && g.etag) && g.readOnly !== true;
}

export const canManage = (g: AnyGroup): boolean => isLocal(g) || isEditableServerGroup(g);

export function memberCount(g: AnyGroup): number {
  const emails = g.memberEmails ?? [];
  if (emails.length > 0) return emails.length;
  return new Set(g.memberIds).size + new Set(g.memberAddresses ?? []).size;
}

const groupKey = (name: string): string => name.trim().toLocaleLowerCase("fr");

// "Parents (copie)", then "Parents (copie 2)", "(copie 3)"… the first name no group bears.
export function copyName(name: string, groups: readonly AnyGroup[]): string {
  const base = name.trim() === "" ? T.blankGroupName : name;
  const taken = new Set(groups.map((g) => groupKey(g.name.trim() === "" ? T.blankGroupName : g.name)));
  const first = fill(T.copyFirst, { name: base });
  if (!taken.has(groupKey(first))) return first;
  for (let k = 2; ; k += 1) {
    const next = fill(T.copyNth, { name: base, k });
    if (!taken.has(groupKey(next))) return next;
  }
}

const distinct = (list: readonly string[]): string[] => [...new Set(list)];

export function duplicateGroup(source: AnyGroup, groups: readonly AnyGroup[], id: string): LocalGroup {
  const copy: LocalGroup = {
    id,
    name: copyName(source.name, groups),
    memberIds: distinct(source.memberIds),
    source: "local",
  };
  const addresses = distinct((source.memberAddresses ?? []).map((a) => a.trim()).filter((a) => a !== ""));
  if (addresses.length > 0) copy.memberAddresses = addresses;
  if (source.memberEmails && source.memberEmails.length > 0) copy.memberEmails = [...source.memberEmails];
  return copy;
}

// What a composer receives for the group: its valid, distinct addresses with their names.
export function recipientGroup(g: AnyGroup, contacts: readonly ViewContact[]): RecipientGroup & { field: "to" } {
  const accountId = isLocal(g) ? undefined : g.accountId;
  const asView: ViewGroup = {
    id: g.id,
    name: g.name,
    source: "carddav",
    accountId: accountId ?? "",
    memberIds: g.memberIds,
  };
  if (g.memberAddresses) asView.memberAddresses = g.memberAddresses;
  if (g.memberEmails) asView.memberEmails = g.memberEmails;
  const built = recipientGroupFrom(asView, contacts);
  return { field: "to", ...built, excluded: [] };
}

// The contacts offered in the members dialog, in list order, filtered by its search.
export function memberChoices(g: AnyGroup, sorted: readonly ViewContact[], query: string): ViewContact[] {
  const terms = searchTerms(query);
  const offered = isLocal(g)
    ? sorted
    : sorted.filter((c) => c.accountId === g.accountId && c.addressBookId === g.addressBookId && c.remoteId !== "");
  if (terms.length === 0) return [...offered];
  return offered.filter((c) =>
    matchesTerms(normalise([c.displayName, ...c.emails.map((e) => e.value)].join(" ")), terms),
  );
}

export function offeredForGroup(g: AnyGroup, sorted: readonly ViewContact[]): ViewContact[] {
  return memberChoices(g, sorted, "");
}

// memberUids of a server write: the chosen contacts' card UIDs, in list order.
export function memberUids(chosen: ReadonlySet<string>, sorted: readonly ViewContact[]): string[] {
  return sorted.filter((c) => chosen.has(c.id) && c.remoteId !== "").map((c) => c.remoteId);
}

// ---- publishing a local group ----

export const publishableBooks = (books: readonly AddressBook[]): AddressBook[] =>
  books.filter((b) => !b.readOnly && !b.error);

export const bookLabel = (b: AddressBook): string => b.path || b.name;

export function defaultPublishBook(
  group: LocalGroup,
  books: readonly AddressBook[],
  contacts: readonly ViewContact[],
): AddressBook | undefined {
  const members = new Set(group.memberIds);
  let best: AddressBook | undefined;
  let most = -1;
  for (const book of books) {
    const n = contacts.filter(
      (c) => members.has(c.id) && c.accountId === book.accountId && c.addressBookId === book.id,
    ).length;
    if (n > most) {
      best = book;
      most = n;
    }
  }
  return best;
}

export interface PublishPlan {
  publishable: ViewContact[];
  // Members that stay only in the local group: contacts of other books and addresses.
  left: number;
  sameName: ViewGroup | undefined;
}

export function publishPlan(
  group: LocalGroup,
  book: AddressBook,
  contacts: readonly ViewContact[],
  serverGroups: readonly ViewGroup[],
): PublishPlan {
  const members = distinct(group.memberIds);
  const byId = new Map(contacts.map((c) => [c.id, c]));
  const publishable = members
    .map((id) => byId.get(id))
    .filter(
      (c): c is ViewContact =>
        c !== undefined && c.accountId === book.accountId && c.addressBookId === book.id && c.remoteId !== "",
    );
  const addresses = distinct((group.memberAddresses ?? []).map((a) => a.trim()).filter((a) => a !== ""));
  const sameName = serverGroups.find(
    (g) => g.accountId === book.accountId && g.addressBookId === book.id && groupKey(g.name) === groupKey(group.name),
  );
  return { publishable, left: members.length - publishable.length + addresses.length, sameName };
}

// ---- the local groups store ----

export function readLocalGroups(value: unknown): LocalGroup[] {
  if (!Array.isArray(value)) return [];
  const out: LocalGroup[] = [];
  for (const entry of value as unknown[]) {
    if (!entry || typeof entry !== "object") continue;
    const r = entry as Record<string, unknown>;
    if (typeof r.id !== "string" || typeof r.name !== "string" || !Array.isArray(r.memberIds)) continue;
    const texts = (v: unknown): string[] | undefined =>
      Array.isArray(v) ? (v as unknown[]).filter((x): x is string => typeof x === "string") : undefined;
    const group: LocalGroup = { id: r.id, name: r.name, memberIds: texts(r.memberIds) ?? [], source: "local" };
    const addresses = texts(r.memberAddresses);
    if (addresses) group.memberAddresses = addresses;
    const emails = texts(r.memberEmails);
    if (emails) group.memberEmails = emails;
    const link = r.linkedRemote as Record<string, unknown> | undefined;
    if (
      link &&
      typeof link === "object" &&
      typeof link.accountId === "string" &&
      typeof link.addressBookId === "string" &&
      typeof link.uid === "string" &&
      typeof link.name === "string" &&
      typeof link.at === "number"
    )
      group.linkedRemote = {
        accountId: link.accountId,
        addressBookId: link.addressBookId,
        uid: link.uid,
        name: link.name,
        at: link.at,
      };
    out.push(group);
  }
  return out;
}
