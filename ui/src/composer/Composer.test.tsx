import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AccountConfig } from "../bridge/records";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { Composer } from "./Composer";
import type { Clock } from "./logic";

const account = (id: string, signature = "", smtp = true): AccountConfig => ({
  id,
  displayName: `Compte ${id}`,
  email: `${id}@x.fr`,
  imap: { host: "h", port: 993, security: "tls", username: id },
  readOnly: false,
  smtp: smtp
    ? { host: "h", port: 465, security: "tls", username: id, authenticate: true, sameCredentials: true }
    : null,
  signature: {
    enabled: true,
    text: signature,
    insertOnNew: true,
    insertOnReplies: true,
    insertOnForwards: true,
    graphic: null,
  },
  caldav: { enabled: false, baseUrl: "" },
  carddav: { enabled: false, baseUrl: "" },
});

// A clock the test moves by hand.
function manualClock() {
  let now = 0;
  let timers: Array<{ at: number; run: () => void; id: number }> = [];
  let next = 1;
  const clock: Clock = {
    now: () => now,
    setTimeout(run, ms) {
      const id = next++;
      timers.push({ at: now + ms, run, id });
      return id;
    },
    clearTimeout(handle) {
      timers = timers.filter((t) => t.id !== handle);
    },
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      timers = timers.filter((t) => t !== due);
      now = due.at;
      await act(async () => due.run());
    }
    now = end;
  };
  return { clock, advance };
}

function setup(accounts: AccountConfig[] = [account("a", "Paul")]): FakeBridge {
  const fake = installFakeBridge("compose-1");
  fake
    .answer("accounts_list", accounts)
    .answer("draft_save", { savedAt: "2026-12-29T10:05:00Z" })
    .answer("draft_discard", null)
    .answer("draft_delete", null)
    .answer("app_quit_cancel", null)
    .handle("draft_attachment_put", (args) => ({
      id: `att-${String(args.name)}`,
      name: args.name,
      mimeType: args.mimeType,
      size: 3,
    }));
  return fake;
}

const body = () => screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
const type = (element: HTMLElement, value: string) => fireEvent.change(element, { target: { value } });
const addTo = (address: string) => {
  const input = document.getElementById("composer-to") as HTMLInputElement;
  type(input, address);
  fireEvent.keyDown(input, { key: "Enter" });
};
const key = (k: string) => fireEvent.keyDown(window, { key: k, ctrlKey: true });

// The whole suite runs these windows side by side on a loaded machine.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => vi.useRealTimers());

describe("the composer", () => {
  it("places the signature, saves by hand with files stored once, and closes after the question", async () => {
    const fake = setup();
    render(<Composer prefill={{ mode: "new" }} sounds={() => false} />);
    await waitFor(() => expect(body().value).toBe("\n\n-- \nPaul"));
    expect(document.activeElement?.id).toBe("composer-to");
    addTo("Marie@x.fr");
    type(screen.getByLabelText("Objet"), "Réunion");
    expect(document.title).toBe("Réunion");
    type(body(), "Bonjour\n\n-- \nPaul");
    const picker = document.querySelector<HTMLInputElement>('input[type="file"]');
    if (!picker) throw new Error("no picker");
    fireEvent.change(picker, { target: { files: [new File(["abc"], "e\u0301te\u0301.txt", { type: "" })] } });
    await act(async () => key("s"));
    await waitFor(() => expect(fake.callsOf("draft_save")).toHaveLength(1));
    const put = fake.callsOf("draft_attachment_put");
    expect(put).toEqual([
      { draftId: expect.any(String), name: "été.txt", mimeType: "application/octet-stream", data: "YWJj" },
    ]);
    const [first] = fake.callsOf("draft_save");
    expect(first).toMatchObject({
      kind: "manual",
      draft: {
        mode: "new",
        accountId: "a",
        to: ["Marie@x.fr"],
        subject: "Réunion",
        body: "Bonjour\n\n-- \nPaul",
        signatureText: "Paul",
        includeSignature: true,
        signatureEdited: true,
        original: null,
        inReplyTo: null,
        references: [],
        attachments: [{ id: "att-été.txt", name: "été.txt", mimeType: "application/octet-stream", size: 3 }],
      },
    });
    expect(await screen.findByText("Brouillon enregistré.")).toBeTruthy();

    // A change, then a close: the question; Escape cancels the quit.
    type(screen.getByLabelText("Objet"), "Réunion lundi");
    act(() => fake.requestClose());
    expect(screen.getByText("Enregistrer ce message comme brouillon ?")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fake.callsOf("app_quit_cancel")).toHaveLength(1);
    act(() => fake.requestClose());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enregistrer le brouillon" })));
    await waitFor(() => expect(fake.windowOps).toContain("destroy"));
    expect(fake.callsOf("draft_attachment_put")).toHaveLength(1);
    expect(fake.callsOf("draft_save")[1]).toMatchObject({ kind: "manual", draft: { subject: "Réunion lundi" } });
  });

  it("closes an emptied new message without asking and discards its autosave", async () => {
    const fake = setup();
    const { clock, advance } = manualClock();
    render(<Composer prefill={{ mode: "new" }} sounds={() => false} clock={clock} />);
    await waitFor(() => expect(body().value).toBe("\n\n-- \nPaul"));
    type(screen.getByLabelText("Objet"), "x");
    await advance(1000);
    type(screen.getByLabelText("Objet"), "xy");
    await advance(2999);
    expect(fake.callsOf("draft_save")).toHaveLength(0);
    await advance(1);
    await waitFor(() => expect(fake.callsOf("draft_save")).toEqual([expect.objectContaining({ kind: "auto" })]));
    type(screen.getByLabelText("Objet"), "");
    act(() => fake.requestClose());
    await waitFor(() => expect(fake.windowOps).toContain("destroy"));
    expect(fake.callsOf("draft_discard")).toHaveLength(1);
  });

  it("replies with the source's quote and references, sends once, deletes the draft and closes 1.8 s later", async () => {
    const fake = setup();
    const { clock, advance } = manualClock();
    fake.answer("mail_message", {
      subject: "Sortie",
      fromName: "Liste",
      fromAddress: "liste@x.fr",
      to: [],
      cc: [],
      date: "",
      text: "Qui vient ?\r\nMoi  ",
      attachments: [],
      messageId: "<m2@x>",
      references: ["<m1@x>"],
      replyTo: ["Réponses <rep@x.fr>"],
    });
    fake.answer("mail_send", {
      sendId: "s",
      messageId: "<n@x>",
      copy: { status: "saved", detail: "Copie dans Envoyés." },
    });
    render(
      <Composer
        prefill={{
          mode: "replyAll",
          accountId: "a",
          to: ["liste@x.fr", "paul@x.fr"],
          subject: "Re: Sortie",
          original: { folder: "INBOX", uid: 7 },
        }}
        sounds={() => false}
        clock={clock}
      />,
    );
    await screen.findByText("Message cité · conservé à l’envoi");
    expect(fake.callsOf("mail_message")).toEqual([{ accountId: "a", folder: "INBOX", uid: 7, remoteImages: false }]);
    expect(screen.getByText("rep@x.fr")).toBeTruthy();
    expect(screen.getByText("paul@x.fr")).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(body()));
    type(body(), "J’en suis.\n\n-- \nPaul");
    await act(async () => key("s"));
    await waitFor(() => expect(fake.callsOf("draft_save")).toHaveLength(1));
    await act(async () => key("Enter"));
    await act(async () => key("Enter"));
    await waitFor(() => expect(screen.getByText("Message envoyé. Copie dans Envoyés.")).toBeTruthy());
    const sends = fake.callsOf("mail_send");
    expect(sends).toHaveLength(1);
    expect(sends[0]).toEqual({
      accountId: "a",
      message: {
        sendId: expect.stringMatching(/^[0-9a-f-]{36}$/),
        to: ["rep@x.fr", "paul@x.fr"],
        cc: [],
        bcc: [],
        subject: "Re: Sortie",
        text: "J’en suis.\n\n-- \nPaul\n\nLe , Liste <liste@x.fr> a écrit :\n> Qui vient ?\n> Moi",
        signatureImage: null,
        references: ["<m1@x>", "<m2@x>"],
        inReplyTo: "<m2@x>",
        attachments: [],
      },
    });
    await waitFor(() => expect(fake.callsOf("draft_delete")).toHaveLength(1));
    await advance(1799);
    expect(fake.windowOps).not.toContain("destroy");
    await advance(1);
    await waitFor(() => expect(fake.windowOps).toContain("destroy"));
  });

  it("keeps the send id after a failure and draws a new one only for a confirmed resend", async () => {
    const fake = setup();
    fake.reject("mail_send", { code: "send_uncertain", message: "Coupé pendant la confirmation." });
    render(<Composer prefill={{ mode: "new" }} sounds={() => false} />);
    await waitFor(() => expect(body().value).toContain("Paul"));
    addTo("a@b.fr");
    await act(async () => key("Enter"));
    await screen.findByText("Coupé pendant la confirmation.");
    await act(async () => key("Enter"));
    expect(fake.callsOf("mail_send")).toHaveLength(1);
    expect(screen.getByText(/^Le premier envoi est peut-être parti\./)).toBeTruthy();
    fake.reject("mail_send", { code: "smtp", message: "Refusé." });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Renvoyer quand même" })));
    await screen.findByText("Refusé.");
    await act(async () => key("Enter"));
    const ids = fake.callsOf("mail_send").map((c) => (c.message as { sendId: string }).sendId);
    expect(ids).toHaveLength(3);
    expect(ids[1]).not.toBe(ids[0]);
    expect(ids[2]).toBe(ids[1]);
  });

  it("keeps its window and calls off the quit when asked to close while sending", async () => {
    const fake = setup();
    fake.hold("mail_send");
    render(<Composer prefill={{ mode: "new" }} sounds={() => false} />);
    await waitFor(() => expect(body().value).toContain("Paul"));
    addTo("a@b.fr");
    await act(async () => key("Enter"));
    expect(screen.getByText("Envoi sécurisé en cours… Ne fermez pas cette fenêtre.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Envoi…" })).toHaveProperty("disabled", true);
    await act(async () => key("Enter"));
    act(() => fake.requestClose());
    expect(fake.callsOf("app_quit_cancel")).toHaveLength(1);
    expect(fake.callsOf("mail_send")).toHaveLength(1);
    expect(fake.windowOps).not.toContain("destroy");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("refuses an invalid address and an empty group before sending anything", async () => {
    const fake = setup();
    render(
      <Composer
        prefill={{
          mode: "new",
          groups: [{ field: "cc", groupId: "g", name: "Club", members: [{ email: "a@x.fr" }], excluded: ["a@x.fr"] }],
        }}
        sounds={() => false}
      />,
    );
    await waitFor(() => expect(body().value).toContain("Paul"));
    addTo("jean@local");
    await act(async () => key("Enter"));
    expect(
      screen.getByText(
        "Le groupe « Club » ne contient aucun destinataire valide (tous ses membres ont été retirés). Retirez-le ou sélectionnez au moins un membre.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retirer le groupe Club" }));
    await act(async () => key("Enter"));
    expect(screen.getByText("Adresse invalide : jean@local")).toBeTruthy();
    expect(fake.callsOf("mail_send")).toHaveLength(0);
  });

  it("reopens a draft with its files, the recovered notice and what changed in its group", async () => {
    const fake = setup([{ ...account("a", "Paul"), carddav: { enabled: true, baseUrl: "https://dav" } }]);
    fake.answer("draft_load", {
      recovered: true,
      document: {
        id: "d1",
        accountId: "a",
        mode: "new",
        original: null,
        inReplyTo: null,
        references: [],
        to: ["x@y.fr"],
        cc: [],
        bcc: [],
        groups: [
          {
            field: "to",
            groupId: "g1",
            accountId: "a",
            name: "Club",
            members: [{ email: "m1@x.fr", name: "" }],
            excluded: [],
          },
        ],
        subject: "Sortie",
        body: "Bonjour",
        quoted: "",
        signatureText: "Paul",
        includeSignature: true,
        signatureEdited: true,
        includeOriginalFiles: true,
        attachments: [{ id: "f1", name: "a.bin", mimeType: "application/x", size: 3 }],
      },
    });
    fake.answer("draft_attachment_get", "AAEC");
    const contact = (id: string, email: string) => ({
      id,
      uid: id,
      firstName: "",
      lastName: "",
      displayName: id,
      emails: [{ id: "e", value: email, label: "work", primary: true }],
      phones: [],
      organization: null,
      title: null,
      note: null,
      accountId: "a",
      addressBookId: "b",
      addressBookName: "B",
      resourceId: id,
      etag: "",
      readOnly: false,
    });
    const snapshot = {
      contacts: [contact("c1", "m1@x.fr"), contact("c2", "m2@x.fr"), contact("c3", "m3@x.fr")],
      groups: [
        {
          id: "g1",
          name: "Club",
          accountId: "a",
          addressBookId: "b",
          members: ["c1", "c2", "c3"],
          unresolvedMembers: 0,
          resourceId: "",
          etag: "",
          uid: "g1",
          memberUids: [],
          readOnly: false,
        },
      ],
      addressBooks: [],
      errors: [],
      syncedAt: null,
      refreshed: false,
    };
    fake.answer("contacts_local", snapshot).answer("contacts_refresh", { ...snapshot, errors: ["panne"] });
    render(<Composer prefill={{ mode: "new", draftId: "d1" }} sounds={() => false} />);
    expect(document.title).toBe("Brouillon");
    await screen.findByText(
      "Message récupéré depuis la sauvegarde automatique : vérifiez-le, puis enregistrez-le ou envoyez-le.",
    );
    expect(body().value).toBe("Bonjour\n\n-- \nPaul");
    expect(screen.getByText("a.bin · 3 o")).toBeTruthy();
    expect(screen.getByText("Club (1)")).toBeTruthy();
    await screen.findByText(
      "Le groupe « Club » (À) a changé depuis l’enregistrement du brouillon : 2 nouveaux membres non ajoutés. Le brouillon garde sa liste et ses exclusions.",
    );
    expect(
      screen.getByText(
        "Contacts : Compte a : actualisation incomplète, les contacts déjà enregistrés restent proposés.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mettre à jour depuis le carnet" }));
    expect(screen.getByText("Club (3)")).toBeTruthy();
    // Closing before saving asks, even though nothing was typed.
    act(() => fake.requestClose());
    expect(screen.getByText("Enregistrer ce message comme brouillon ?")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enregistrer le brouillon" })));
    await waitFor(() => expect(fake.windowOps).toContain("destroy"));
    expect(fake.callsOf("draft_attachment_put")).toHaveLength(0);
    expect(fake.callsOf("draft_save")[0]).toMatchObject({
      draft: { id: "d1", attachments: [{ id: "f1" }], groups: [{ field: "to", members: [{}, {}, {}] }] },
    });
  });

  it("shows why a draft could not be opened, with a button that closes the window", async () => {
    const fake = setup();
    fake.reject("draft_load", { code: "draft_open", message: "Ce brouillon est déjà ouvert dans une autre fenêtre." });
    render(<Composer prefill={{ mode: "new", draftId: "d1" }} sounds={() => false} />);
    await screen.findByText(
      "Ce brouillon n’a pas pu être ouvert : Ce brouillon est déjà ouvert dans une autre fenêtre.",
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Fermer" })));
    expect(fake.windowOps).toContain("destroy");
  });
});
