// What the contacts view computes from the driver's data: the listed rows with their letter
// headings, the empty-state diagnostic, deletion and the composer prefills.
import type { ViewContact } from "../bridge/conversions";
import type { ComposePrefill } from "../bridge/windows";
import { contactsTexts as T } from "../texts/contacts";
import { fill, plural } from "../texts/format";
import { bookLabel, type AddressBook, type AnyGroup } from "./groups";
import { headingLetter, listedName, matchesTerms, searchTerms, searchText } from "./names";

export type ListRow = { kind: "heading"; letter: string } | { kind: "contact"; contact: ViewContact; name: string };

export interface ListedContact {
  contact: ViewContact;
  name: string;
  search: string;
}

// Names and search texts are computed once per data change, not per keystroke.
export function indexContacts(sorted: readonly ViewContact[]): ListedContact[] {
  return sorted.map((contact) => ({ contact, name: listedName(contact), search: searchText(contact) }));
}

export function filterContacts(
  indexed: readonly ListedContact[],
  query: string,
  group: AnyGroup | null,
): ListedContact[] {
  const terms = searchTerms(query);
  const members = group ? new Set(group.memberIds) : null;
  return indexed.filter((x) => (!members || members.has(x.contact.id)) && matchesTerms(x.search, terms));
}

export function listRows(listed: readonly ListedContact[]): ListRow[] {
  const rows: ListRow[] = [];
  let last: string | null = null;
  for (const x of listed) {
    const letter = headingLetter(x.name);
    if (letter !== last) {
      rows.push({ kind: "heading", letter });
      last = letter;
    }
    rows.push({ kind: "contact", contact: x.contact, name: x.name });
  }
  return rows;
}

export interface Diagnostic {
  title: string;
  text?: string;
  books: string[];
  ignored: string[];
}

export interface EmptyInput {
  query: string;
  loading: boolean;
  group: AnyGroup | null;
  books: readonly AddressBook[];
  ignored: readonly string[];
}

export function emptyState({ query, loading, group, books, ignored }: EmptyInput): Diagnostic {
  if (query.trim() !== "") return { title: T.noResult, text: fill(T.noResultText, { query }), books: [], ignored: [] };
  if (loading) return { title: T.syncing, books: [], ignored: [] };
  if (group) return { title: T.noMember, text: T.noMemberText, books: [], ignored: [] };
  if (books.length === 0) return { title: T.noBook, text: T.noBookText, books: [], ignored: [] };
  const anyError = books.some((b) => b.error);
  const allEmpty = books.every((b) => b.memberCount === 0);
  const [title, text] = anyError
    ? [T.notSynced, T.notSyncedText]
    : allEmpty
      ? [T.emptyBooks, T.emptyBooksText]
      : [T.unreadable, T.unreadableText];
  const lines = books.map((b) => {
    let state: string;
    if (b.error) state = fill(T.bookError, { error: b.error });
    else if (b.memberCount === null) state = T.bookNotSynced;
    else {
      state = plural(T.bookAnnounced, b.memberCount, { n: b.memberCount });
      if (b.ignoredMembers) state += fill(T.bookIgnored, { k: b.ignoredMembers });
      if (b.unreadableMembers) state += fill(T.bookUnreadable, { u: b.unreadableMembers });
    }
    return `${bookLabel(b)} · ${state}`;
  });
  return { title, text, books: lines, ignored: [...ignored] };
}

// ---- deletion ----

export const isDeletable = (c: ViewContact): boolean =>
  c.source === "carddav" && c.editable && Boolean(c.accountId && c.addressBookId && c.resourceId && c.etag);

export interface DeletePlan {
  deletable: ViewContact[];
  skipped: number;
  title: string;
  text: string;
}

export function deletePlan(chosen: readonly ViewContact[]): DeletePlan | null {
  const deletable = chosen.filter(isDeletable);
  if (deletable.length === 0) return null;
  const skipped = chosen.length - deletable.length;
  const first = deletable[0];
  const one = deletable.length === 1 && first !== undefined;
  const title = one
    ? fill(T.deleteOneTitle, { name: first.displayName })
    : fill(T.deleteManyTitle, { n: deletable.length });
  let text = (one ? T.deleteOneText : T.deleteManyText) + T.definitive;
  if (skipped > 0) text += " " + fill(skipped === 1 ? T.skippedOne : T.skippedMany, { k: skipped });
  return { deletable, skipped, title, text };
}

export function deletedToast(answer: { deleted: number; errors: readonly string[] }, plan: DeletePlan): string {
  const d = answer.deleted;
  const failed = answer.errors.length;
  if (failed > 0)
    return plural(T.deletedCount, d, { d }) + fill(T.deletedFailed, { f: failed, error: answer.errors[0] ?? "" });
  const first = plan.deletable[0];
  if (d === 1 && plan.deletable.length === 1 && first) return fill(T.deletedOne, { name: first.displayName });
  return fill(T.deletedMany, { d });
}

// ---- writing ----

export function writeToContacts(chosen: readonly ViewContact[]): ComposePrefill | null {
  const withEmail = chosen.filter((c) => c.emails[0]?.value);
  if (withEmail.length === 0) return null;
  const to = withEmail.map((c) => c.emails[0]?.value ?? "");
  const accounts = new Set(withEmail.map((c) => c.accountId));
  const prefill: ComposePrefill = { mode: "new", to };
  const [only] = [...accounts];
  if (accounts.size === 1 && only) prefill.accountId = only;
  return prefill;
}
