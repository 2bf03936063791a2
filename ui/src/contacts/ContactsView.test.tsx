// The contacts view wired to the window's driver: it refreshes contacts when shown, every
// 300 s and after a write, and shows what the snapshots hold.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDavDriver } from "../dav/driver";
import type { DavSnapshot } from "../dav/records";
import { createMainState } from "../main/mainState";
import { createAppearanceState } from "../prefs/appearanceState";
import { installFakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { ContactsView, CONTACTS_REFRESH_MS } from "./ContactsView";

const flush = async () => {
  await act(async () => {
    for (let i = 0; i < 8; i += 1) await Promise.resolve();
  });
};

function snapshot(accountId: string, names: Array<[string, string]>): DavSnapshot {
  return {
    calendars: [],
    events: [],
    addressBooks: [
      {
        id: "b1",
        accountId,
        name: "Contacts",
        url: "https://dav.exemple.fr/card/contacts/",
        readOnly: false,
        path: "/card/contacts/",
        parentId: null,
        memberCount: names.length,
        ignoredMembers: 0,
        unreadableMembers: 0,
        error: null,
      },
    ],
    contacts: names.map(([firstName, lastName], i) => ({
      id: `c${i}`,
      uid: `uid-${i}`,
      firstName,
      lastName,
      displayName: `${firstName} ${lastName}`,
      emails: [],
      phones: [],
      organization: null,
      title: null,
      note: null,
      accountId,
      addressBookId: "b1",
      addressBookName: "Contacts",
      resourceId: `/card/contacts/${i}.vcf`,
      etag: `"${i}"`,
      readOnly: false,
    })),
    groups: [],
    errors: [],
    syncedAt: null,
    ignored: [],
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("contacts view", () => {
  it("shows the cache, then the synchronised snapshot, refreshes every 300 s and after a save", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const fake = installFakeBridge();
    const [, account] = fixtures.accounts();
    if (!account) throw new Error("fixture");
    fake
      .answer("dav_cached", snapshot(account.id, [["Éric", "dupont"]]))
      .answer(
        "dav_sync",
        snapshot(account.id, [
          ["Éric", "dupont"],
          ["Anne", "Martin"],
        ]),
      )
      .answer("dav_contact_save", null);
    const main = createMainState();
    main.accounts.set({ kind: "loaded", accounts: fixtures.accounts() });
    const dav = createDavDriver(main.accounts);
    render(<ContactsView main={main} appearance={createAppearanceState("w")} dav={dav} />);
    await flush();
    const list = screen.getByRole("listbox", { name: "Liste des contacts" });
    expect(within(list).getByText("DUPONT Éric")).toBeTruthy();
    expect(within(list).getByText("MARTIN Anne")).toBeTruthy();
    // Only the account with CardDAV enabled, for contacts only.
    expect(fake.callsOf("dav_sync")).toEqual([
      expect.objectContaining({ accountId: account.id, syncCalendars: false, syncContacts: true }),
    ]);
    act(() => {
      vi.advanceTimersByTime(CONTACTS_REFRESH_MS);
    });
    await flush();
    expect(fake.callsOf("dav_sync")).toHaveLength(2);

    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Nouveau contact" }));
    await user.type(screen.getByLabelText("Nom affiché"), "Zoé");
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    await flush();
    expect(fake.callsOf("dav_contact_save")).toEqual([
      { accountId: account.id, contact: expect.objectContaining({ addressBookId: "b1", displayName: "Zoé" }) },
    ]);
    expect(fake.callsOf("dav_sync")).toHaveLength(3);
    expect(main.toast.get()?.text).toBe("Contact enregistré sur le serveur.");
  });
});
