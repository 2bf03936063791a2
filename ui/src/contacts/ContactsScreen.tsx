// The contacts view's three columns over the driver's data: groups, the card list, the card
// or the editor; with the menus, dialogs and keys of the view.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { DavContactGroup, ViewContact, ViewGroup } from "../bridge/conversions";
import { addressBookGroups } from "../bridge/conversions";
import { errorText, logError } from "../bridge/bridge";
import { openComposer, type ComposePrefill } from "../bridge/windows";
import { ConfirmDialog } from "../kit/Dialog";
import { isMenuKey, isTypingTarget } from "../kit/focus";
import { Menu } from "../kit/Menu";
import { PREF_KEYS, readStringListPref, writePref } from "../prefs/storage";
import { contactsTexts as T } from "../texts/contacts";
import { fill } from "../texts/format";
import { ContactCard, ContactEditor, NoCard, SelectionPanel } from "./ContactCard";
import { ContactList } from "./ContactList";
import { contactWrite, draftOf, emptyDraft, type ContactDraft, type ContactWrite } from "./edit";
import { DeleteGroupDialog, MembersDialog, PublishDialog } from "./GroupDialogs";
import {
  duplicateGroup,
  isLocal,
  memberUids,
  publishableBooks,
  publishPlan,
  recipientGroup,
  type AddressBook,
  type AnyGroup,
  type LocalGroup,
} from "./groups";
import { GroupsColumn, type SectionId } from "./GroupsColumn";
import { localGroupsStore, type LocalGroupsStore } from "./localGroups";
import { contactMenu, groupMenu } from "./menus";
import {
  deletedToast,
  deletePlan,
  emptyState,
  filterContacts,
  indexContacts,
  listRows,
  writeToContacts,
} from "./model";
import type { DeletePlan } from "./model";
import { sortContacts } from "./names";

export interface ContactsData {
  contacts: readonly ViewContact[];
  addressBooks: readonly AddressBook[];
  // Server groups, already matched against the contacts.
  groups: readonly ViewGroup[];
  ignored: readonly string[];
  loading: boolean;
  errors: readonly string[];
}

export interface GroupWrite {
  addressBookId: string;
  resourceId?: string;
  etag?: string;
  name: string;
  memberUids: string[];
}

// The driver's operations the view calls; each write is followed by a contact refresh.
export interface ContactsOps {
  refresh(): void;
  saveContact(accountId: string, contact: ContactWrite): Promise<unknown>;
  deleteContacts(list: readonly ViewContact[]): Promise<{ deleted: number; errors: string[] }>;
  saveGroup(accountId: string, group: GroupWrite): Promise<DavContactGroup>;
  deleteGroup(group: ViewGroup): Promise<unknown>;
}

export interface ContactsScreenProps {
  data: ContactsData;
  ops: ContactsOps;
  toast(text: string): void;
  initialContactId?: string | null;
  localGroups?: LocalGroupsStore;
}

const EXPANDED_KEEP = 200;

type Dialog =
  | { kind: "members"; group: AnyGroup }
  | { kind: "publish"; group: LocalGroup }
  | { kind: "deleteGroup"; group: AnyGroup }
  | { kind: "deleteContacts"; plan: DeletePlan };

type OpenMenu =
  { kind: "contact"; at: { x: number; y: number } } | { kind: "group"; group: AnyGroup; at: { x: number; y: number } };

interface Editor {
  editing: ViewContact | null;
  draft: ContactDraft;
}

function compose(prefill: ComposePrefill): void {
  openComposer(prefill).catch((error: unknown) => logError("fenêtre de rédaction", String(error)));
}

export function ContactsScreen({
  data,
  ops,
  toast,
  initialContactId,
  localGroups = localGroupsStore(),
}: ContactsScreenProps) {
  const local = useSyncExternalStore(localGroups.subscribe, localGroups.get, localGroups.get);
  const [query, setQuery] = useState("");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(
    () => new Set(initialContactId ? [initialContactId] : []),
  );
  const [anchor, setAnchor] = useState<string | null>(initialContactId ?? null);
  const [activeId, setActiveId] = useState<string | null>(initialContactId ?? null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [saving, setSaving] = useState(false);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [expanded, setExpanded] = useState<readonly string[]>(() =>
    readStringListPref(PREF_KEYS.contactsExpandedGroups),
  );
  const [collapsed, setCollapsed] = useState<ReadonlySet<SectionId>>(
    () =>
      new Set(
        readStringListPref(PREF_KEYS.contactsCollapsedGroupSections).filter(
          (s): s is SectionId => s === "local" || s === "carddav",
        ),
      ),
  );
  const searchRef = useRef<HTMLInputElement>(null);

  const sorted = useMemo(() => sortContacts(data.contacts), [data.contacts]);
  const indexed = useMemo(() => indexContacts(sorted), [sorted]);
  const byId = useMemo(() => new Map(sorted.map((c) => [c.id, c])), [sorted]);
  const synced = useMemo<AnyGroup[]>(
    () => [...data.groups, ...addressBookGroups(data.addressBooks, data.contacts)],
    [data.groups, data.addressBooks, data.contacts],
  );
  const allGroups = useMemo<AnyGroup[]>(() => [...synced, ...local], [synced, local]);
  const chosen = chosenId === null ? null : (allGroups.find((g) => g.id === chosenId) ?? null);
  const listed = useMemo(() => filterContacts(indexed, query, chosen), [indexed, query, chosen]);
  const rows = useMemo(() => listRows(listed), [listed]);
  const listedIds = useMemo(() => new Set(listed.map((x) => x.contact.id)), [listed]);

  // A chosen group that went away shows all contacts again.
  useEffect(() => {
    if (chosenId !== null && !chosen) setChosenId(null);
  }, [chosenId, chosen]);
  // Selected contacts that are no longer listed leave the selection.
  useEffect(() => {
    if ([...selected].some((id) => !listedIds.has(id)))
      setSelected(new Set([...selected].filter((id) => listedIds.has(id))));
  }, [selected, listedIds]);

  const selectedContacts = useMemo(
    () => listed.filter((x) => selected.has(x.contact.id)).map((x) => x.contact),
    [listed, selected],
  );
  const first = listed[0]?.contact;
  const shown = selectedContacts.length === 1 ? selectedContacts[0] : selectedContacts.length === 0 ? first : undefined;
  const currentId = activeId !== null && listedIds.has(activeId) ? activeId : (shown?.id ?? null);
  const activeIndex = rows.findIndex((r) => r.kind === "contact" && r.contact.id === currentId);
  // The menus and keys act on the selection, or on the shown card when nothing is selected.
  const target = selectedContacts.length > 0 ? selectedContacts : shown ? [shown] : [];

  const recipientsOf = useCallback((g: AnyGroup) => recipientGroup(g, sorted).members.length, [sorted]);
  const writableBooks = data.addressBooks.filter((b) => !b.readOnly);
  const publishBooks = publishableBooks(data.addressBooks);

  const choose = (groupId: string | null) => {
    setChosenId(groupId);
    setMenu(null);
  };
  const selectOnly = (id: string) => {
    setSelected(new Set([id]));
    setAnchor(id);
    setActiveId(id);
  };

  // ---- expanded groups and folded sections, stored at each change ----
  const toggleGroup = (id: string) => {
    const next = expanded.includes(id) ? expanded.filter((x) => x !== id) : [...expanded, id];
    const kept = next.slice(-EXPANDED_KEEP);
    setExpanded(kept);
    writePref(PREF_KEYS.contactsExpandedGroups, kept);
  };
  const expand = (id: string) => {
    if (!expanded.includes(id)) toggleGroup(id);
  };
  const toggleSection = (id: SectionId) => {
    const next = new Set(collapsed);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setCollapsed(next);
    writePref(PREF_KEYS.contactsCollapsedGroupSections, [...next]);
  };

  // ---- writing ----
  const writeTo = (contacts: readonly ViewContact[]) => {
    const prefill = writeToContacts(contacts);
    if (prefill) compose(prefill);
  };
  const writeGroup = (g: AnyGroup) => {
    const group = recipientGroup(g, sorted);
    if (group.members.length === 0) return;
    const prefill: ComposePrefill = { mode: "new", groups: [group] };
    if (group.accountId) prefill.accountId = group.accountId;
    compose(prefill);
  };
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(
      () => toast(T.copied),
      (error: unknown) => toast(errorText(error)),
    );
  };

  // ---- contacts ----
  const startNew = () => {
    const book = writableBooks[0];
    if (!book) {
      toast(T.noWritableBook);
      return;
    }
    setSelected(new Set());
    setEditor({ editing: null, draft: emptyDraft(book.id) });
  };
  const startEdit = (c: ViewContact) => setEditor({ editing: c, draft: draftOf(c) });
  const saveContact = async (draft: ContactDraft) => {
    if (!editor) return;
    const bookId = editor.editing ? editor.editing.addressBookId : draft.addressBookId;
    const accountId = editor.editing?.accountId;
    const book = data.addressBooks.find((b) => b.id === bookId && (!accountId || b.accountId === accountId));
    if (!book) {
      toast(T.bookGone);
      return;
    }
    setSaving(true);
    try {
      await ops.saveContact(book.accountId, contactWrite({ ...draft, addressBookId: book.id }, editor.editing));
      setEditor(null);
      toast(T.saved);
    } catch (error) {
      toast(errorText(error));
    } finally {
      setSaving(false);
    }
  };
  const askDelete = (contacts: readonly ViewContact[]) => {
    if (contacts.length === 0) return;
    const plan = deletePlan(contacts);
    if (!plan) {
      toast(T.onlyReadOnly);
      return;
    }
    setDialog({ kind: "deleteContacts", plan });
  };
  const confirmDelete = async (plan: DeletePlan) => {
    setBusy(true);
    try {
      const answer = await ops.deleteContacts(plan.deletable);
      setSelected(new Set());
      toast(deletedToast(answer, plan));
    } catch (error) {
      toast(errorText(error));
    } finally {
      setBusy(false);
      setDialog(null);
    }
  };

  // ---- groups ----
  const duplicate = (g: AnyGroup) => {
    const copy = duplicateGroup(g, allGroups, localGroups.newId());
    localGroups.update((list) => [...list, copy]);
    setChosenId(copy.id);
    toast(fill(T.duplicated, { name: copy.name }));
  };
  const saveMembers = async (g: AnyGroup, name: string, ticked: ReadonlySet<string>) => {
    if (isLocal(g)) {
      const newName = name.trim() || g.name;
      // Members whose card is not among the synchronised contacts now (an account switched off,
      // a book not yet read) were never offered, so they could not be unticked: they stay.
      const listedIds = new Set(sorted.map((c) => c.id));
      const change = (x: LocalGroup): LocalGroup => {
        const unseen = x.memberIds.filter((id) => !listedIds.has(id));
        const kept = sorted.filter((c) => ticked.has(c.id)).map((c) => c.id);
        return { ...x, memberIds: [...kept, ...unseen], name: newName };
      };
      localGroups.update((list) => list.map((x) => (x.id === g.id ? change(x) : x)));
      setDialog(null);
      return;
    }
    if (!g.addressBookId || !g.resourceId || !g.etag) return;
    setBusy(true);
    try {
      await ops.saveGroup(g.accountId, {
        addressBookId: g.addressBookId,
        resourceId: g.resourceId,
        etag: g.etag,
        name: name.trim(),
        memberUids: memberUids(ticked, sorted),
      });
      setDialog(null);
      toast(T.groupSaved);
    } catch (error) {
      toast(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const publish = async (g: LocalGroup, book: AddressBook) => {
    const plan = publishPlan(g, book, sorted, data.groups);
    const link = (uid: string, name: string) =>
      localGroups.update((list) =>
        list.map((x) =>
          x.id === g.id
            ? { ...x, linkedRemote: { accountId: book.accountId, addressBookId: book.id, uid, name, at: Date.now() } }
            : x,
        ),
      );
    if (plan.sameName) {
      link(plan.sameName.id, g.name);
      setDialog(null);
      toast(fill(T.linked, { name: g.name }));
      return;
    }
    setBusy(true);
    try {
      const saved = await ops.saveGroup(book.accountId, {
        addressBookId: book.id,
        name: g.name,
        memberUids: plan.publishable.map((c) => c.remoteId),
      });
      link(saved.id, saved.name);
      setDialog(null);
      toast(fill(T.publishedToast, { name: saved.name }));
    } catch (error) {
      toast(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const deleteGroup = async (g: AnyGroup) => {
    if (isLocal(g)) localGroups.update((list) => list.filter((x) => x.id !== g.id));
    else {
      setBusy(true);
      try {
        await ops.deleteGroup(g);
      } catch (error) {
        toast(errorText(error));
        return;
      } finally {
        setBusy(false);
      }
    }
    if (chosenId === g.id) setChosenId(null);
    setDialog(null);
    toast(fill(T.groupDeleted, { name: g.name }));
  };

  // ---- menus ----
  const onContactMenu = (id: string) => {
    const list = target;
    const one = list.length === 1 ? list[0] : undefined;
    const actions: Record<string, () => void> = {
      write: () => writeTo(list),
      writeGroup: () => chosen && writeGroup(chosen),
      edit: () => one && startEdit(one),
      copyEmail: () => one?.emails[0] && copy(one.emails[0].value),
      copyPhone: () => one?.phones[0] && copy(one.phones[0].value),
      delete: () => askDelete(list),
    };
    actions[id]?.();
  };
  const onGroupMenu = (g: AnyGroup, id: string) => {
    const actions: Record<string, () => void> = {
      write: () => writeGroup(g),
      manage: () => setDialog({ kind: "members", group: g }),
      publish: () => isLocal(g) && setDialog({ kind: "publish", group: g }),
      show: () => {
        setChosenId(g.id);
        expand(g.id);
      },
      duplicate: () => duplicate(g),
      delete: () => setDialog({ kind: "deleteGroup", group: g }),
    };
    actions[id]?.();
  };

  // ---- the list ----
  const contactAt = (index: number) => {
    const row = rows[index];
    return row?.kind === "contact" ? row.contact : undefined;
  };
  const onRowClick = (index: number, event: React.MouseEvent) => {
    const c = contactAt(index);
    if (!c) return;
    if (event.metaKey || event.ctrlKey) {
      const next = new Set(selected);
      if (next.has(c.id)) next.delete(c.id);
      else next.add(c.id);
      setSelected(next);
      setAnchor(c.id);
      setActiveId(c.id);
    } else if (event.shiftKey && anchor !== null && listedIds.has(anchor)) {
      const ids = listed.map((x) => x.contact.id);
      const a = ids.indexOf(anchor);
      const b = ids.indexOf(c.id);
      setSelected(new Set(ids.slice(Math.min(a, b), Math.max(a, b) + 1)));
      setActiveId(c.id);
    } else selectOnly(c.id);
    setEditor(null);
  };
  const onActive = (index: number) => {
    // Headings are skipped in the direction of the move.
    let i = index;
    if (!contactAt(i)) i = i > activeIndex ? i + 1 : i - 1;
    const c = contactAt(i);
    if (c) {
      selectOnly(c.id);
      setEditor(null);
    }
  };
  const openContactMenu = (at: { x: number; y: number }) => setMenu({ kind: "contact", at });
  const onRowMenu = (index: number, event: React.MouseEvent) => {
    event.preventDefault();
    const c = contactAt(index);
    if (!c) return;
    if (!selected.has(c.id)) selectOnly(c.id);
    openContactMenu({ x: event.clientX, y: event.clientY });
  };
  const onListKey = (event: React.KeyboardEvent) => {
    if (!isMenuKey(event) || target.length === 0) return;
    event.preventDefault();
    const rect = (event.target as HTMLElement).getBoundingClientRect();
    if (selectedContacts.length === 0 && shown) selectOnly(shown.id);
    openContactMenu({ x: rect.left + 24, y: rect.top + 24 });
  };

  // The card asked for on opening is scrolled into view by the list's active row.
  useEffect(() => {
    if (initialContactId) setActiveId(initialContactId);
  }, [initialContactId]);

  // ---- keys of the view ----
  const keyState = useRef({ listed, selectedContacts, blocked: false });
  keyState.current = { listed, selectedContacts, blocked: menu !== null || dialog !== null || editor !== null };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const s = keyState.current;
      if (s.blocked || event.defaultPrevented || isTypingTarget(event.target)) return;
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "a") {
        event.preventDefault();
        setSelected(new Set(s.listed.map((x) => x.contact.id)));
      } else if (event.key === "Escape" && !event.metaKey && !event.ctrlKey) {
        setSelected(new Set());
      } else if ((event.key === "Backspace" || event.key === "Delete") && !event.metaKey && !event.ctrlKey) {
        if (s.selectedContacts.length === 0) return;
        event.preventDefault();
        askDeleteRef.current(s.selectedContacts);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
  const askDeleteRef = useRef(askDelete);
  askDeleteRef.current = askDelete;

  // ---- drawing ----
  const groupNames = shown ? allGroups.filter((g) => g.memberIds.includes(shown.id)).map((g) => g.name) : [];
  const third = editor ? (
    <ContactEditor
      key={editor.editing?.id ?? "new"}
      editing={editor.editing}
      initial={editor.draft}
      books={data.addressBooks}
      saving={saving}
      onSave={(d) => void saveContact(d)}
      onCancel={() => setEditor(null)}
    />
  ) : selectedContacts.length > 1 ? (
    <SelectionPanel
      count={selectedContacts.length}
      canWrite={selectedContacts.some((c) => c.emails[0]?.value)}
      deletable={deletePlan(selectedContacts)?.deletable.length ?? 0}
      saving={saving}
      onWrite={() => writeTo(selectedContacts)}
      onDelete={() => askDelete(selectedContacts)}
    />
  ) : shown ? (
    <ContactCard
      contact={shown}
      groupNames={groupNames}
      saving={saving}
      onWrite={() => writeTo([shown])}
      onCopy={copy}
      onEdit={() => startEdit(shown)}
      onDelete={() => askDelete([shown])}
    />
  ) : (
    <NoCard />
  );

  return (
    <div className="contacts-view">
      <GroupsColumn
        total={data.contacts.length}
        local={local}
        synced={synced}
        chosenId={chosen ? chosen.id : null}
        expanded={new Set(expanded)}
        collapsed={collapsed}
        contactsById={byId}
        onChoose={choose}
        onToggleGroup={toggleGroup}
        onToggleSection={toggleSection}
        onMenu={(group, at) => setMenu({ kind: "group", group, at })}
        onMember={(group, id) => {
          setChosenId(group.id);
          selectOnly(id);
        }}
        onAddress={(group, address) => {
          const prefill: ComposePrefill = { mode: "new", to: [address] };
          if (!isLocal(group) && group.accountId) prefill.accountId = group.accountId;
          compose(prefill);
        }}
      />
      <ContactList
        title={chosen ? chosen.name : T.heading}
        rows={rows}
        listedCount={listed.length}
        selectedCount={selectedContacts.length}
        isSelected={(id) => selected.has(id)}
        currentId={currentId}
        activeIndex={activeIndex}
        query={query}
        loading={data.loading}
        errors={data.errors}
        saving={saving}
        canCreate={writableBooks.length > 0}
        group={chosen ? { recipients: recipientsOf(chosen) } : null}
        empty={emptyState({
          query,
          loading: data.loading,
          group: chosen,
          books: data.addressBooks,
          ignored: chosen ? [] : data.ignored,
        })}
        searchRef={searchRef}
        onQuery={setQuery}
        onNew={startNew}
        onSync={ops.refresh}
        onWriteGroup={() => chosen && writeGroup(chosen)}
        onActive={onActive}
        onRowClick={onRowClick}
        onRowDoubleClick={(index) => {
          const email = contactAt(index)?.emails[0]?.value;
          if (email) compose({ mode: "new", to: [email] });
        }}
        onRowMenu={onRowMenu}
        onListKey={onListKey}
      />
      <section className="contacts-column contacts-card-column" aria-label={T.details}>
        {third}
      </section>
      {menu?.kind === "contact" ? (
        <Menu
          label={T.menuContact}
          items={contactMenu(target, chosen ? { group: chosen, recipients: recipientsOf(chosen) } : null)}
          position={menu.at}
          onChoose={onContactMenu}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {menu?.kind === "group" ? (
        <Menu
          label={T.menuGroup}
          items={groupMenu({
            group: menu.group,
            recipients: recipientsOf(menu.group),
            publishBooks: publishBooks.length,
          })}
          position={menu.at}
          onChoose={(id) => onGroupMenu(menu.group, id)}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {dialog?.kind === "members" ? (
        <MembersDialog
          group={dialog.group}
          sorted={sorted}
          busy={busy}
          onSave={(name, ticked) => void saveMembers(dialog.group, name, ticked)}
          onCancel={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "publish" ? (
        <PublishDialog
          group={dialog.group}
          books={publishBooks}
          contacts={sorted}
          serverGroups={data.groups}
          busy={busy}
          onPublish={(book) => void publish(dialog.group, book)}
          onCancel={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "deleteGroup" ? (
        <DeleteGroupDialog
          group={dialog.group}
          busy={busy}
          onConfirm={() => void deleteGroup(dialog.group)}
          onCancel={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "deleteContacts" ? (
        <ConfirmDialog
          title={dialog.plan.title}
          text={dialog.plan.text}
          cancelLabel={T.cancel}
          confirmLabel={busy ? T.deleting : T.delete}
          danger
          onCancel={() => setDialog(null)}
          onConfirm={() => {
            if (!busy) void confirmDelete(dialog.plan);
          }}
        />
      ) : null}
    </div>
  );
}
