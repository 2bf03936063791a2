// The dashboard's Contacts panel: contacts by server group and sub-address-book, the search that
// replaces the sections, the card of the pressed contact and the write buttons.
import { Users } from "lucide-react";
import { useMemo } from "react";
import type { ViewContact } from "../bridge/conversions";
import { errorText, logError } from "../bridge/bridge";
import { openComposer } from "../bridge/windows";
import { recipientGroup } from "../contacts/groups";
import { listedName, valueLabel } from "../contacts/names";
import { EmptyState } from "../kit/Feedback";
import type { MainState } from "../main/mainState";
import { useStore } from "../prefs/store";
import { fill, plural } from "../texts/format";
import { dashboardContactsTexts as T, dashboardTexts as D } from "../texts/dashboard";
import { contactSections, searchContacts, type ContactSection } from "./contactSections";
import type { DashboardDav } from "./dav";
import { dashboardMemory, updateMemory } from "./memory";
import type { PanelFrame } from "./MessagesPanel";
import { PanelHeader, PanelStrip, onRowKeys } from "./parts";

function compose(prefill: Parameters<typeof openComposer>[0], notify: (text: string) => void) {
  openComposer(prefill).catch((e: unknown) => {
    logError("fenêtre de rédaction", String(e));
    notify(errorText(e));
  });
}

function ContactRow({
  contact,
  open,
  onPress,
  onWrite,
}: {
  contact: ViewContact;
  open: boolean;
  onPress(): void;
  onWrite(address: string): void;
}) {
  const email = contact.emails[0]?.value;
  const name = listedName(contact) || email || T.noName;
  return (
    <li className="dash-contact">
      <button
        type="button"
        className="dash-contact-main"
        aria-expanded={open}
        onClick={onPress}
        onKeyDown={(e) => {
          // The pressed row keeps the focus: Escape there closes its card as it does in the card.
          if (e.key !== "Escape" || !open) return;
          e.preventDefault();
          onPress();
        }}
      >
        <strong>{name}</strong>
        <span className="kit-muted">{email ?? T.noEmail}</span>
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={!email}
        title={email ? fill(T.writeTo, { address: email }) : T.writeDisabled}
        aria-label={email ? fill(T.writeTo, { address: email }) : T.writeDisabled}
        onClick={() => email && onWrite(email)}
      >
        ✉
      </button>
    </li>
  );
}

function Card({
  contact,
  onWrite,
  onCopy,
  onClose,
}: {
  contact: ViewContact;
  onWrite(address: string): void;
  onCopy(phone: string): void;
  onClose(): void;
}) {
  const role = [contact.title, contact.organization].filter((p) => p).join(" · ");
  return (
    <div
      className="dash-card"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          onClose();
        }
      }}
    >
      {role ? <p>{role}</p> : null}
      <ul>
        {contact.emails.map((v) => (
          <li key={v.id}>
            <span className="kit-muted">{valueLabel(v.label, "email")}</span> {v.value}{" "}
            <button type="button" className="kit-button" onClick={() => onWrite(v.value)}>
              {fill(T.writeTo, { address: v.value })}
            </button>
          </li>
        ))}
        {contact.phones.map((v) => (
          <li key={v.id}>
            <span className="kit-muted">{valueLabel(v.label, "phone")}</span> {v.value}{" "}
            <button type="button" className="kit-button" onClick={() => onCopy(v.value)}>
              {T.copyPhone}
            </button>
          </li>
        ))}
      </ul>
      {contact.note ? <p>{contact.note}</p> : null}
      <p className="kit-muted">{fill(T.book, { book: contact.addressBookName })}</p>
      <button type="button" className="kit-button" onClick={onClose}>
        {T.closeCard}
      </button>
    </div>
  );
}

export function ContactsPanel({ frame, main, dav }: { frame: PanelFrame; main: MainState; dav: DashboardDav }) {
  const accounts = useStore(main.accounts);
  const memory = useStore(dashboardMemory).contacts;
  const sections = useMemo(
    () => contactSections(dav.contacts, dav.groups, dav.addressBooks),
    [dav.contacts, dav.groups, dav.addressBooks],
  );
  const searching = memory.search.trim() !== "";
  const results = useMemo(
    () => (searching ? searchContacts(dav.contacts, memory.search) : []),
    [searching, dav.contacts, memory.search],
  );
  const count = searching
    ? fill(T.searchCount, { results: results.length, total: dav.contacts.length })
    : String(dav.contacts.length);

  if (frame.display !== "full")
    return (
      <PanelStrip
        name={D.contacts}
        icon={<Users size={16} aria-hidden />}
        count={count}
        direction={frame.display}
        onPress={frame.onMaximise}
      />
    );

  const notify = (text: string) => main.showToast(text);
  const writeTo = (c: ViewContact, address: string) =>
    compose({ mode: "new", accountId: c.accountId, to: [address] }, notify);
  const press = (c: ViewContact) =>
    updateMemory(
      "contacts",
      memory.selected === c.id && memory.cardOpen ? { cardOpen: false } : { selected: c.id, cardOpen: true },
    );
  const copy = (phone: string) => {
    navigator.clipboard?.writeText(phone).then(
      () => notify(T.copied),
      (e: unknown) => notify(String(e)),
    );
  };
  const allUnfolded = sections.length > 0 && sections.every((s) => memory.unfolded.includes(s.id));
  const toggleSection = (id: string) =>
    updateMemory("contacts", {
      unfolded: memory.unfolded.includes(id) ? memory.unfolded.filter((x) => x !== id) : [...memory.unfolded, id],
    });
  const openFull = () => {
    if (memory.selected !== null) main.initialSelection.set({ contactId: memory.selected });
    main.navigate("contacts");
  };

  const rows = (list: readonly ViewContact[]) => (
    <ul className="dash-contacts">
      {list.map((c) => {
        const open = memory.cardOpen && memory.selected === c.id;
        return (
          <li key={c.id}>
            <ContactRow contact={c} open={open} onPress={() => press(c)} onWrite={(a) => writeTo(c, a)} />
            {open ? (
              <Card
                contact={c}
                onWrite={(a) => writeTo(c, a)}
                onCopy={copy}
                onClose={() => updateMemory("contacts", { cardOpen: false })}
              />
            ) : null}
          </li>
        );
      })}
    </ul>
  );

  const section = (s: ContactSection) => {
    const unfolded = memory.unfolded.includes(s.id);
    const recipients = s.group ? recipientGroup(s.group, dav.contacts) : null;
    const sectionCount =
      String(s.contacts.length) + (s.unresolved > 0 ? plural(T.unresolved, s.unresolved, { n: s.unresolved }) : "");
    return (
      <section key={s.id} className="dash-contact-section">
        <header>
          <button
            type="button"
            className="dash-section-toggle"
            aria-expanded={unfolded}
            onClick={() => toggleSection(s.id)}
          >
            {s.name} <span className="kit-muted">{sectionCount}</span>
          </button>
          {recipients && s.group ? (
            <button
              type="button"
              className="kit-button"
              disabled={recipients.members.length === 0}
              title={recipients.members.length === 0 ? T.writeGroupDisabled : undefined}
              onClick={() => compose({ mode: "new", accountId: s.group?.accountId, groups: [recipients] }, notify)}
            >
              {fill(T.writeGroup, { name: s.name, n: recipients.members.length })}
            </button>
          ) : null}
        </header>
        {unfolded ? s.contacts.length > 0 ? rows(s.contacts) : <p className="kit-muted">{T.noMember}</p> : null}
      </section>
    );
  };

  let content: React.ReactNode;
  if (searching)
    content =
      results.length > 0 ? (
        rows(results)
      ) : (
        <EmptyState title={T.noResult} text={fill(T.noResultText, { search: memory.search })} />
      );
  else if (accounts.kind === "empty")
    content = (
      <EmptyState title={D.noAccount}>
        <button type="button" className="kit-button" onClick={() => main.navigate("settings")}>
          {D.addAccount}
        </button>
      </EmptyState>
    );
  else if (dav.contacts.length === 0 && dav.loading) content = <EmptyState title={T.syncing} />;
  else if (dav.addressBooks.length === 0)
    content = (
      <EmptyState title={T.noBook}>
        <button type="button" className="kit-button" onClick={() => main.navigate("settings")}>
          {T.configure}
        </button>
      </EmptyState>
    );
  else if (dav.contacts.length === 0) content = <EmptyState title={T.emptyTitle} text={T.emptyText} />;
  else content = sections.map(section);

  const tools = (
    <>
      <input
        type="search"
        aria-label={T.search}
        placeholder={T.search}
        value={memory.search}
        onChange={(e) => updateMemory("contacts", { search: e.currentTarget.value })}
      />
      <button
        type="button"
        className="kit-button"
        disabled={sections.length === 0}
        title={sections.length === 0 ? T.noSection : undefined}
        onClick={() => updateMemory("contacts", { unfolded: allUnfolded ? [] : sections.map((s) => s.id) })}
      >
        {allUnfolded ? T.closeAll : T.openAll}
      </button>
    </>
  );

  return (
    <section className="dash-panel dash-contacts-panel" aria-label={D.contacts}>
      <PanelHeader
        name={D.contacts}
        count={count}
        tools={tools}
        maximised={frame.maximised}
        canMaximise={frame.canMaximise}
        onMaximise={frame.onMaximise}
        openLabel={D.openContacts}
        onOpen={openFull}
      />
      <div className="dash-panel-body" onKeyDown={onRowKeys(".dash-contact-main")}>
        {content}
      </div>
    </section>
  );
}
