// The main window's "contacts" view: the driver's contacts, refreshed when the view opens,
// every 300 s while it stays open and whenever the account list is loaded again.
import { useEffect, useMemo } from "react";
import type { DavContactGroup } from "../bridge/conversions";
import type { DavDriver } from "../dav/driver";
import type { MainViewProps } from "../main/viewProps";
import { useStore } from "../prefs/store";
import { ContactsScreen, type ContactsOps } from "./ContactsScreen";

export const CONTACTS_REFRESH_MS = 300_000;

function Connected({ main, dav }: { main: MainViewProps["main"]; dav: DavDriver }) {
  const state = useStore(dav.state);
  useEffect(() => {
    dav.refreshContacts();
    const timer = setInterval(() => dav.refreshContacts(), CONTACTS_REFRESH_MS);
    let accounts = main.accounts.get();
    const stop = main.accounts.subscribe(() => {
      const next = main.accounts.get();
      if (next === accounts) return;
      accounts = next;
      if (next.kind === "loaded") dav.refreshContacts();
    });
    return () => {
      clearInterval(timer);
      stop();
    };
  }, [dav, main]);
  const ops = useMemo<ContactsOps>(
    () => ({
      refresh: () => dav.refreshContacts(),
      saveContact: (accountId, contact) => dav.saveContact(accountId, contact),
      deleteContacts: (list) => dav.deleteContacts(list),
      saveGroup: async (accountId, group) => (await dav.saveGroup(accountId, group)) as DavContactGroup,
      deleteGroup: (group) => dav.deleteGroup(group),
    }),
    [dav],
  );
  const initial = main.initialSelection.get();
  const initialContactId = initial && "contactId" in initial ? initial.contactId : null;
  return <ContactsScreen data={state} ops={ops} toast={main.showToast} initialContactId={initialContactId} />;
}

export function ContactsView({ main, dav }: MainViewProps) {
  return dav ? <Connected main={main} dav={dav} /> : null;
}
