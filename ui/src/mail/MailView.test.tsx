// The mail view against the fake bridge: selection, paging, conversations, the message frame
// and the folder dialogs.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createMainState } from "../main/mainState";
import { createAppearanceState } from "../prefs/appearanceState";
import { PREF_KEYS, writePref } from "../prefs/storage";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { decodePrefill } from "../bridge/windows";
import { fixtures } from "../test/fixtures";
import { imapFolder, summary } from "../test/mailFixtures";
import { createLabelStore } from "./labels";
import { createMailSource } from "./mailSource";
import { MailView } from "./MailView";
import type { MessageSummary } from "./model";

const flush = async () => {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
  });
};

const FOLDERS = [
  imapFolder("INBOX", { role: "inbox", label: "Réception" }),
  imapFolder("Sent", { role: "sent", label: "Envoyés" }),
  imapFolder("Trash", { role: "trash", label: "Corbeille" }),
  imapFolder("Projets"),
];

async function show(inbox: MessageSummary[], configure?: (fake: FakeBridge) => void, messageId?: number) {
  const fake = installFakeBridge();
  fake
    .answer("rules_run", { applied: 0 })
    .answer("mail_folders", FOLDERS)
    .answer("mail_folder_access", {
      readOnly: false,
      supportsMove: true,
      uidplus: true,
      keywords: true,
      customKeywords: true,
    })
    .handle("mail_messages", (args) => ({
      uidValidity: 7,
      total: args.folder === "INBOX" ? inbox.length : 0,
      known: args.folder === "INBOX" ? inbox.length : 0,
      complete: true,
      messages: args.folder === "INBOX" ? inbox : [],
    }))
    .answer("mail_cached", null)
    .answer("mail_set_flags", null)
    .handle("mail_message", (args) => ({
      uid: args.uid,
      html: "<html><head></head><body><p onclick='x()'>Bonjour</p><script>parent.__ran = 1</script></body></html>",
      text: null,
      attachments: [],
      blockedRemoteImages: 2,
      remoteImagesLoaded: 0,
    }));
  configure?.(fake);
  const main = createMainState();
  main.accounts.set({ kind: "loaded", accounts: fixtures.accounts() });
  if (messageId !== undefined) main.initialSelection.set({ messageId });
  const source = createMailSource({ notify: (t) => main.showToast(t), labels: createLabelStore() });
  const account = fixtures.accounts()[0];
  if (!account) throw new Error("no account");
  source.setAccounts([{ id: account.id, displayName: account.displayName, email: account.email, readOnly: false }]);
  render(<MailView main={main} appearance={createAppearanceState("w")} mail={source} />);
  await flush();
  return { fake, source, main, accountId: account.id };
}

const list = () => screen.getByRole("listbox", { name: "Messages" });
const option = (text: string) => within(list()).getByText(text).closest("[role=option]") as HTMLElement;
const selectedSubjects = () =>
  within(list())
    .queryAllByRole("option", { selected: true })
    .map((o) => o.querySelector(".mail-row-subject")?.textContent);

describe("message list", () => {
  it("opens on click, toggles with Ctrl and selects a range with Shift", async () => {
    writePref(PREF_KEYS.mailThreading, false);
    const { fake } = await show([
      summary(1, { subject: "Un", seen: false, date: "2026-12-29T10:00:00Z" }),
      summary(2, { subject: "Deux", date: "2026-12-29T09:00:00Z" }),
      summary(3, { subject: "Trois", date: "2026-12-29T08:00:00Z" }),
      summary(4, { subject: "Quatre", date: "2026-12-29T07:00:00Z" }),
    ]);
    fireEvent.click(option("Un"));
    await flush();
    expect(fake.callsOf("mail_set_flags")).toEqual([
      { accountId: expect.any(String), folder: "INBOX", uids: [1], flag: "seen", value: true },
    ]);
    expect(selectedSubjects()).toEqual(["Un"]);
    fireEvent.click(option("Trois"), { ctrlKey: true });
    expect(selectedSubjects()).toEqual(["Un", "Trois"]);
    fireEvent.click(option("Quatre"), { shiftKey: true });
    expect(selectedSubjects()).toEqual(["Trois", "Quatre"]);
    expect(screen.getByText("2 sélectionnés")).toBeTruthy();
    expect(screen.getByText("messages sélectionnés")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(selectedSubjects()).toEqual([]);
  });

  it("draws 400 rows first; Down on row 400 draws rows 401 to 800", async () => {
    writePref(PREF_KEYS.mailThreading, false);
    const many = Array.from({ length: 1000 }, (_, i) =>
      summary(i + 1, { date: new Date(Date.UTC(2026, 11, 28) - i * 60_000).toISOString() }),
    );
    const { source, accountId } = await show(many);
    const height = () => parseInt((list().firstElementChild as HTMLElement).style.height, 10);
    const before = height();
    const row400 = source.listOf(`${accountId}:INBOX`)[399];
    if (!row400) throw new Error("no row 400");
    // Row 400 opened through "Afficher dans", as the reading pane's link does.
    act(() => source.select({ kind: "unified", role: "inbox" }, row400.id));
    await flush();
    expect(screen.getByRole("heading", { name: "Sujet 400" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowDown" });
    await flush();
    expect(screen.getByRole("heading", { name: "Sujet 401" })).toBeTruthy();
    // 400 more rows of 74 pixels each.
    expect(height() - before).toBe(400 * 74);
  });

  it("groups a reply with its original under one toggle", async () => {
    writePref(PREF_KEYS.mailThreading, true);
    await show([
      summary(2, {
        subject: "Re: Budget",
        messageId: "<b@x>",
        inReplyTo: "<a@x>",
        seen: false,
        date: "2026-12-29T10:00:00Z",
      }),
      summary(1, { subject: "Budget", messageId: "<a@x>", date: "2026-12-29T09:00:00Z" }),
    ]);
    const toggle = screen.getByRole("button", { name: "Déplier la conversation, 2 messages, dont 1 non lu" });
    expect(within(list()).queryByText("Budget")).toBeNull();
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Replier la conversation, 2 messages, dont 1 non lu" })).toBeTruthy();
    expect(within(list()).getByText("Budget")).toBeTruthy();
    expect(selectedSubjects()).toEqual([]);
  });
});

describe("keys on the selected messages", () => {
  const four = () => [
    summary(1, { subject: "Un", seen: false, date: "2026-12-29T10:00:00Z" }),
    summary(2, { subject: "Deux", date: "2026-12-29T09:00:00Z" }),
    summary(3, { subject: "Trois", flagged: true, date: "2026-12-29T08:00:00Z" }),
    summary(4, { subject: "Quatre", date: "2026-12-29T07:00:00Z" }),
  ];
  const flagsAfter = async (fake: FakeBridge, key: string) => {
    const before = fake.callsOf("mail_set_flags").length;
    fireEvent.keyDown(window, { key });
    await flush();
    return fake
      .callsOf("mail_set_flags")
      .slice(before)
      .map((c) => [c.uids, c.flag, c.value]);
  };

  // The first selected message decides the direction; only the messages that differ are sent.
  it.each([
    ["u", ["Un", "Deux"], [[[1], "seen", true]]],
    ["u", ["Deux", "Un"], [[[2], "seen", false]]],
    ["s", ["Deux", "Trois"], [[[2], "flagged", true]]],
    ["s", ["Trois", "Deux"], [[[3], "flagged", false]]],
  ])("%s on %j sets %j", async (key, picked, expected) => {
    writePref(PREF_KEYS.mailThreading, false);
    const { fake } = await show(four());
    // Ctrl-clicks, so that opening does not mark "Un" read first.
    for (const subject of picked) fireEvent.click(option(subject), { ctrlKey: true });
    await flush();
    expect(fake.callsOf("mail_set_flags")).toEqual([]);
    expect(await flagsAfter(fake, key)).toEqual(expected);
  });

  it("u twice gives the message back its state, and the row shows it each time", async () => {
    writePref(PREF_KEYS.mailThreading, false);
    const { fake } = await show(four());
    fireEvent.click(option("Deux"));
    await flush();
    const dot = () => option("Deux").querySelector(".mail-row-dot[aria-label='Non lu']");
    expect(dot()).toBeNull();
    expect(await flagsAfter(fake, "u")).toEqual([[[2], "seen", false]]);
    expect(dot()).not.toBeNull();
    expect(await flagsAfter(fake, "u")).toEqual([[[2], "seen", true]]);
    expect(dot()).toBeNull();
  });

  it("r opens a reply to the single selected message and does nothing for several", async () => {
    writePref(PREF_KEYS.mailThreading, false);
    const { fake } = await show(four());
    fireEvent.click(option("Deux"));
    await flush();
    fireEvent.keyDown(window, { key: "r" });
    await flush();
    expect(fake.composers).toHaveLength(1);
    expect(fake.composers[0]?.title).toBe("Re : Deux");
    const draft = new URL(fake.composers[0]?.url ?? "", "app://localhost").searchParams.get("draft");
    expect(decodePrefill(draft)).toMatchObject({ mode: "reply", to: ["zoe@example.fr"], original: { uid: 2 } });
    fireEvent.click(option("Trois"), { ctrlKey: true });
    fireEvent.keyDown(window, { key: "r" });
    await flush();
    expect(fake.composers).toHaveLength(1);
  });

  it.each(["Delete", "Backspace"])("%s asks before moving to the trash; Annuler keeps the message", async (key) => {
    writePref(PREF_KEYS.mailThreading, false);
    const inbox = four();
    const { fake, accountId } = await show(inbox, (f) =>
      f.handle("mail_move", (args) => {
        const uids = args.uids as number[];
        inbox.splice(0, inbox.length, ...inbox.filter((m) => !uids.includes(m.uid)));
        return { moved: uids, failed: [], targetPath: "Trash", targetLabel: "Corbeille" };
      }),
    );
    fireEvent.click(option("Deux"));
    await flush();
    fireEvent.keyDown(window, { key });
    const dialog = screen.getByRole("alertdialog", { name: "Mettre ce message à la corbeille ?" });
    expect(within(dialog).getByText("Il reste récupérable dans la Corbeille du compte.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Annuler" }));
    await flush();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fake.callsOf("mail_move")).toEqual([]);
    // Keys do nothing to the list while the dialog is open.
    fireEvent.click(option("Trois"), { ctrlKey: true });
    fireEvent.keyDown(window, { key });
    const many = screen.getByRole("alertdialog", { name: "Mettre 2 messages à la corbeille ?" });
    fireEvent.keyDown(window, { key: "u" });
    await flush();
    expect(fake.callsOf("mail_set_flags").filter((c) => c.flag === "seen" && c.value === false)).toEqual([]);
    fireEvent.click(within(many).getByRole("button", { name: "Mettre à la corbeille" }));
    await flush();
    expect(fake.callsOf("mail_move")).toEqual([
      { accountId, folder: "INBOX", uids: [2, 3], target: { role: "trash" } },
    ]);
    expect(within(list()).queryByText("Deux")).toBeNull();
    // The message after the moved ones is selected and the focus stays in the list.
    expect(selectedSubjects()).toEqual(["Quatre"]);
    expect(document.activeElement?.closest("[role=listbox]")).not.toBeNull();
  });
});

describe("reading pane", () => {
  it("shows the HTML only inside a frame that grants nothing, after telling the shell", async () => {
    const { fake } = await show([summary(1, { subject: "Piège" })]);
    fireEvent.click(option("Piège"));
    await flush();
    const frame = screen.getByTitle("Contenu du message");
    expect(frame.tagName).toBe("IFRAME");
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.getAttribute("srcdoc")).toContain("<script>");
    expect(fake.windowOps).toContain("messageFrame");
    expect(document.querySelector("script, [onclick]")).toBeNull();
    expect(screen.getByText("2 images distantes bloquées pour protéger votre vie privée.")).toBeTruthy();
  });
});

describe("folder dialogs", () => {
  it("creates a folder under the chosen parent with the name as typed", async () => {
    const { fake, accountId } = await show([], (f) =>
      f.handle("folder_create", (args) => ({
        path: `Projets/${String(args.name)}`,
        folders: [...FOLDERS, imapFolder(`Projets/${String(args.name)}`, { label: String(args.name) })],
        rulesUpdated: 0,
        warning: null,
      })),
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Nouveau dossier" }));
    await user.type(screen.getByRole("textbox", { name: "Nom" }), "Syndicats");
    await user.selectOptions(screen.getByRole("combobox", { name: "Emplacement" }), "Dans Projets");
    await user.keyboard("{Enter}");
    await flush();
    expect(fake.callsOf("folder_create")).toEqual([{ accountId, parent: "Projets", name: "Syndicats" }]);
    expect(screen.getByRole("heading", { name: "Syndicats" })).toBeTruthy();
  });

  it("deletes a folder only once the loss is confirmed, and reads the details again after a refusal", async () => {
    let messages = 3;
    const { fake } = await show([], (f) =>
      f
        .handle("folder_details", () => ({
          label: "Projets",
          messages,
          subfolders: [],
          rules: ["Factures"],
          blocked: null,
        }))
        .reject("folder_delete", { code: "folder_changed", message: "Le dossier a changé : vérifiez son contenu." }),
    );
    const user = userEvent.setup();
    fireEvent.contextMenu(screen.getByRole("button", { name: "Projets" }));
    await user.click(screen.getByRole("menuitem", { name: "Supprimer…" }));
    await flush();
    const dialog = screen.getByRole("alertdialog", { name: "Supprimer le dossier « Projets » ?" });
    const confirm = within(dialog).getByRole("button", { name: "Supprimer définitivement" });
    expect(
      within(dialog).getByText(
        "Cette règle classe des messages dans ce dossier et ne pourra plus le faire : Factures.",
      ),
    ).toBeTruthy();
    expect((confirm as HTMLButtonElement).disabled).toBe(true);
    await user.click(within(dialog).getByRole("checkbox", { name: "Je comprends que ces 3 messages seront perdus." }));
    messages = 4;
    await user.click(confirm);
    await flush();
    expect(fake.callsOf("folder_delete")).toEqual([
      { accountId: expect.any(String), path: "Projets", confirmedMessages: 3 },
    ]);
    expect(within(dialog).getByRole("alert").textContent).toBe("Le dossier a changé : vérifiez son contenu.");
    expect(fake.callsOf("folder_details")).toHaveLength(2);
    expect(
      within(dialog).getByRole("checkbox", { name: "Je comprends que ces 4 messages seront perdus." }),
    ).toBeTruthy();
    expect((within(dialog).getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
  });
});
