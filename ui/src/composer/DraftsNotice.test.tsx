import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { decodePrefill } from "../bridge/windows";
import { installFakeBridge } from "../test/fakeBridge";
import { DraftsNotice, draftLine, draftsNoticeText, type DraftSummary } from "./DraftsNotice";

const draft = (id: string, over: Partial<DraftSummary> = {}): DraftSummary => ({
  id,
  accountId: "a",
  mode: "new",
  subject: `Objet ${id}`,
  to: [],
  toGroups: [],
  updatedAt: "2026-12-29T10:05:00",
  attachments: 0,
  recovered: false,
  ...over,
});

describe("the drafts notice", () => {
  it.each([
    [[draft("1")], "1 brouillon enregistré sur cet ordinateur."],
    [
      [draft("1", { recovered: true })],
      "1 brouillon enregistré sur cet ordinateur (1 récupéré après une fermeture imprévue).",
    ],
    [
      [draft("1", { recovered: true }), draft("2", { recovered: true }), draft("3")],
      "3 brouillons enregistrés sur cet ordinateur (2 récupérés après une fermeture imprévue).",
    ],
  ])("%#: %s", (drafts, text) => {
    expect(draftsNoticeText(drafts)).toBe(text);
  });

  it("describes each draft", () => {
    const line = draftLine(draft("1", { mode: "replyAll", to: ["a@x.fr"], toGroups: ["Club"], recovered: true }), [
      { id: "a", displayName: "Travail" },
    ]);
    expect(line).toBe("Réponse à tous · À : groupe « Club », a@x.fr · Travail · 29 déc., 10:05 · récupéré");
  });

  it("reads the list again on every change, resumes a draft in a composer and deletes one after asking", async () => {
    const fake = installFakeBridge();
    let list = [draft("1"), draft("2", { subject: "" })];
    fake.handle("drafts_list", () => list).answer("draft_delete", null);
    render(<DraftsNotice />);
    await screen.findByText("2 brouillons enregistrés sur cet ordinateur.");
    fireEvent.click(screen.getByRole("button", { name: "Afficher" }));
    expect(screen.getByText("(Sans objet)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Supprimer le brouillon$/ }));
    expect(screen.getByText("Supprimer le brouillon « sans objet » ?")).toBeTruthy();
    list = [draft("1")];
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Supprimer" })));
    expect(fake.callsOf("draft_delete")).toEqual([{ draftId: "2" }]);
    await screen.findByText("1 brouillon enregistré sur cet ordinateur.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reprendre" })));
    const opened = fake.composers[0];
    expect(opened?.label).toMatch(/^compose-/);
    expect(decodePrefill(new URLSearchParams(opened?.url.slice(2)).get("draft"))).toEqual({
      mode: "new",
      draftId: "1",
      subject: "Objet 1",
    });
    list = [];
    act(() => fake.fire("drafts-changed"));
    await waitFor(() => expect(screen.queryByText(/brouillon enregistré/)).toBeNull());
  });
});
